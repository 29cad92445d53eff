// ExportToMIME over files of every kind: a regular file is replaced with
// its mode and owner kept (copied into, where the owner cannot be given);
// links are followed (symbolic ones to the file
// they name, made when missing) and hard links stay one file; a FIFO and a
// device are written through and stay what they were, a socket is refused;
// a folder that takes no new file gets the file written in place, and the
// log says so. Every file that takes the message holds the bytes an export
// to a new file gives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/status.h"
#include "mime/mime_writer.h"
#include "tests/support/message_capture.h"
#include "tests/support/mime_writer_fixture.h"
#include "tests/support/run_command.h"

namespace {

// The user the folder test runs as when the tests run as root.
const uid_t kOtherUser = 65534;
const gid_t kOtherGroup = 65534;

class MimeExportFileTest : public MimeWriterFixture {
protected:
    void SetUp() override {
        MimeWriterFixture::SetUp();
        AppendBody("Body", TextBody("Hello"));
        Connect();
        ASSERT_EQ(Export(dir_.File("new.eml"), ""), 0);
        message_ = ReadFile(dir_.File("new.eml"));
        ASSERT_FALSE(message_.empty());
        ASSERT_EQ(mkdir(Out("").c_str(), 0755), 0);
    }
    std::string Out(const std::string& name) const { return dir_.File("out/" + name); }
    std::string Listing(const std::string& folder = "") {
        return RunCommand("ls -A '" + Out(folder) + "'");
    }
    // Exports to path; 0 and no extended error expected.
    void ExpectExported(const std::string& path) {
        item_->last_status = 0;
        item_->extended_error = 0;
        EXPECT_EQ(Export(path, ""), 0);
        EXPECT_EQ(item_->extended_error, 0);
    }

    // What run returns, run in a child process as another user (the tests
    // run as root); "out of reach" when that user cannot reach folder.
    template <typename Run>
    std::string AsOtherUser(const std::string& folder, Run run) {
        int pipes[2];
        if (pipe(pipes) != 0) return "no pipe";
        const pid_t child = fork();
        if (child < 0) return "no child";
        if (child == 0) {
            close(pipes[0]);
            std::string text = "no other user";
            if (setgid(kOtherGroup) == 0 && setuid(kOtherUser) == 0)
                text = access(folder.c_str(), X_OK) == 0 ? run() : "out of reach";
            for (size_t done = 0; done < text.size();) {
                const ssize_t n = write(pipes[1], text.data() + done, text.size() - done);
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            _exit(0);
        }
        close(pipes[1]);
        std::string said;
        char buffer[4096];
        for (ssize_t n; (n = read(pipes[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
        close(pipes[0]);
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return "the child failed";
        return said;
    }

    std::string message_;
};

TEST_F(MimeExportFileTest, ARegularFileKeepsItsModeAndOwner) {
    const bool root = geteuid() == 0;
    struct Case {
        mode_t mode;
        uid_t owner;  // where the tests run as root
        gid_t group;
    } cases[] = {
        {0640, kOtherUser, kOtherGroup}, {0600, 0, kOtherGroup}, {0604, kOtherUser, 0}, {0755, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " owner " + std::to_string(c.owner));
        const std::string path = WriteFile("out/m.eml", "old");
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        if (root) {
            ASSERT_EQ(chown(path.c_str(), c.owner, c.group), 0);
        }
        struct stat before;
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        ExpectExported(path);
        EXPECT_EQ(ReadFile(path), message_);
        struct stat after;
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(Listing(), "m.eml\n");
    }
}

TEST_F(MimeExportFileTest, LinksAreFollowedAndKept) {
    ASSERT_EQ(mkdir(Out("other").c_str(), 0755), 0);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
        const char* exported;                                    // the name exported to
        const char* holder;                                      // the file that holds the message
        bool holderExists;
    } cases[] = {
        {"a link to a file", {{"link.eml", "real.eml"}}, "link.eml", "real.eml", true},
        {"a link to a file in another folder", {{"link.eml", "__other__/real.eml"}}, "link.eml", "other/real.eml",
         true},
        {"a link to a link", {{"link.eml", "middle.eml"}, {"middle.eml", "real.eml"}}, "link.eml", "real.eml", true},
        {"a link to nothing", {{"link.eml", "missing.eml"}}, "link.eml", "missing.eml", false},
        {"a link to nothing in another folder", {{"link.eml", "other/missing.eml"}}, "link.eml", "other/missing.eml",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(std::system(("rm -rf '" + Out("") + "'/* && mkdir '" + Out("other") + "'").c_str()), 0);
        if (c.holderExists) WriteFile(std::string("out/") + c.holder, "old");
        for (const auto& link : c.links) {
            std::string to = link.second;
            if (to.compare(0, 10, "__other__/") == 0) to = Out("other/") + to.substr(10);
            ASSERT_EQ(symlink(to.c_str(), Out(link.first).c_str()), 0);
        }
        ExpectExported(Out(c.exported));
        EXPECT_EQ(ReadFile(Out(c.holder)), message_);
        for (const auto& link : c.links) {
            struct stat info;
            ASSERT_EQ(lstat(Out(link.first).c_str(), &info), 0);
            EXPECT_TRUE(S_ISLNK(info.st_mode)) << link.first;
        }
        struct stat info;
        ASSERT_EQ(lstat(Out(c.holder).c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(RunCommand("ls -A '" + Out("other") + "' | grep -c tmp"), "0\n");
        EXPECT_EQ(RunCommand("ls -A '" + Out("") + "' | grep -c tmp"), "0\n");
    }

    // Two names of one file stay one file.
    SCOPED_TRACE("a hard link");
    const std::string first = WriteFile("out/first.eml", "old");
    ASSERT_EQ(link(first.c_str(), Out("second.eml").c_str()), 0);
    struct stat before;
    ASSERT_EQ(stat(first.c_str(), &before), 0);
    ExpectExported(first);
    struct stat a, b;
    ASSERT_EQ(stat(first.c_str(), &a), 0);
    ASSERT_EQ(stat(Out("second.eml").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, before.st_ino);
    EXPECT_EQ(b.st_ino, before.st_ino);
    EXPECT_EQ(a.st_nlink, 2u);
    EXPECT_EQ(ReadFile(Out("second.eml")), message_);
}

// A FIFO takes the message and stays a FIFO (its reader opened first, so
// that nothing waits); one that nobody reads is refused at once rather than
// waited on, and so is a socket; both stay.
TEST_F(MimeExportFileTest, AFifoIsWrittenThroughAndASocketRefused) {
    const std::string fifo = Out("pipe.eml");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    item_->extended_error = 0;
    EXPECT_EQ(Export(fifo, ""), 0);
    EXPECT_EQ(item_->extended_error, MIME_EXTENDED_ERROR_FILE);
    ASSERT_LT(message_.size(), 60000u) << "the message must fit the pipe's buffer";
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ExpectExported(fifo);
    std::string read;
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) read.append(buffer, static_cast<size_t>(n));
    close(reader);
    EXPECT_EQ(read, message_);
    struct stat info;
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));

    const std::string socketPath = Out("socket.eml");
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    item_->extended_error = 0;
    EXPECT_EQ(Export(socketPath, ""), 0);
    EXPECT_EQ(item_->extended_error, MIME_EXTENDED_ERROR_FILE);
    close(s);
    ASSERT_EQ(lstat(socketPath.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(Listing(), "pipe.eml\nsocket.eml\n");
}

// A character device like /dev/null, made in the test's own folder: written
// through, it stays the device it was.
TEST_F(MimeExportFileTest, ADeviceIsWrittenThrough) {
    const std::string node = Out("null.eml");
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "no device node can be made here (" << std::strerror(errno) << ")";
    const int probe = open(node.c_str(), O_WRONLY);
    if (probe < 0) GTEST_SKIP() << "the device node made here cannot be opened (" << std::strerror(errno) << ")";
    close(probe);
    ExpectExported(node);
    struct stat info;
    ASSERT_EQ(lstat(node.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(info.st_rdev, makedev(1, 3));
    EXPECT_EQ(Listing(), "null.eml\n");
}

// A user who may write the file but not its folder: the file is written in
// place and the log says so; a file that is not there yet cannot be made
// and is refused (546). As root the export runs in a child process as
// another user; otherwise the folder is made read-only.
TEST_F(MimeExportFileTest, AFolderThatTakesNoNewFileGetsTheFileWrittenInPlace) {
    const bool root = geteuid() == 0;
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Out("locked").c_str(), 0755), 0);
    const std::string path = WriteFile("out/locked/m.eml", "old");
    const std::string missing = Out("locked/new.eml");
    if (root) {
        ASSERT_EQ(chown(path.c_str(), kOtherUser, kOtherGroup), 0);
    } else {
        ASSERT_EQ(chmod(Out("locked").c_str(), 0555), 0);
    }

    // What the export said, as one text: statuses and the log's lines.
    auto run = [&]() {
        std::string said;
        MessageCapture capture;
        capture.Start();
        item_->last_status = 0;
        item_->extended_error = 0;
        const STATUS status = Export(path, "");
        said += "status " + std::to_string(status) + " " + std::to_string(item_->extended_error) + "\n";
        for (const std::string& line : LogLines()) said += "log " + line + "\n";
        item_->extended_error = 0;
        const STATUS refused = Export(missing, "");
        said += "missing " + std::to_string(refused) + " " + std::to_string(item_->extended_error) + "\n";
        return said;
    };
    std::string said;
    if (root) {
        said = AsOtherUser(Out("locked"), run);
        if (said == "out of reach") GTEST_SKIP() << "the test folder is out of reach of user " << kOtherUser;
    } else {
        said = run();
        chmod(Out("locked").c_str(), 0755);
    }
    EXPECT_EQ(said, "status 0 0\n"
                    "log DOVRA: Export to MIME: no new file can be made beside '" + path +
                        "' (Permission denied); it is written in place\n"
                        "missing 0 " + std::to_string(MIME_EXTENDED_ERROR_FILE) + "\n");
    EXPECT_EQ(ReadFile(path), message_);
    EXPECT_EQ(Listing("locked"), "m.eml\n");
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    if (root) {
        EXPECT_EQ(info.st_uid, kOtherUser);
    }
}

// A file whose owner the process may not give (another user's file it may
// write, in a folder it may write): the message is copied into it, so it
// keeps its owner, and no other file is left.
TEST_F(MimeExportFileTest, AnOwnerThatCannotBeGivenIsKeptByCopyingIn) {
    if (geteuid() != 0) GTEST_SKIP() << "needs a second user, which only root can become";
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Out("shared").c_str(), 0777), 0);
    ASSERT_EQ(chmod(Out("shared").c_str(), 0777), 0);
    const std::string path = WriteFile("out/shared/m.eml", "old");
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const std::string said = AsOtherUser(Out("shared"), [&]() {
        item_->last_status = 0;
        item_->extended_error = 0;
        const STATUS status = Export(path, "");
        return "status " + std::to_string(status) + " " + std::to_string(item_->extended_error);
    });
    if (said == "out of reach") GTEST_SKIP() << "the test folder is out of reach of user " << kOtherUser;
    EXPECT_EQ(said, "status 0 0");
    EXPECT_EQ(ReadFile(path), message_);
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0666u);
    EXPECT_EQ(Listing("shared"), "m.eml\n");
}

}  // namespace
