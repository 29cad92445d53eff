/*
 * Checks what a session owns and sets up: its item and chunk lists, version globals, temporary
 * directory and cached buffers. Global operator new and delete are replaced for the whole test
 * program, so that the first test can register addresses, delete the session and read which of
 * them were freed. The fixture gives each test a scratch data directory, restores TEMP and TMP,
 * and takes a handle count for tests to compare with later. Tests that compare log lines exactly
 * clear the log just before the step they check.
 */
#include "core/session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/pool.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "platform/settings.h"
#include "platform/testing.h"
#include "tests/support/message_capture.h"
#include "tests/support/scratch_dir.h"

// Records which watched objects reach operator delete, so that a test sees
// what the session's destructor deleted.
namespace {
constexpr int kWatchMax = 16;
// Plain arrays, because NoteDelete runs inside operator delete: a container that freed memory
// there would call the same operator again.
const void* g_watched[kWatchMax];
bool g_deleted[kWatchMax];
int g_watchCount = 0;

// The table has room for kWatchMax objects between two resets of g_watchCount to 0. The one test
// that uses it registers 9 of the possible 16.
void Watch(const void* object) {
    g_watched[g_watchCount] = object;
    g_deleted[g_watchCount] = false;
    ++g_watchCount;
}

// Compares addresses and never reads through p. With g_watchCount at 0 the loop does nothing, so
// deletions outside the watched stretch leave no mark.
void NoteDelete(const void* p) {
    for (int i = 0; i < g_watchCount; ++i)
        if (g_watched[i] == p) g_deleted[i] = true;
}
}  // namespace

// gcc sees free() of memory from operator new; here both sides are ours.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// malloc(0) may return null, which would look like a lack of memory, so a request for 0 bytes
// becomes one for 1.
void* operator new(std::size_t size) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// The nothrow forms report failure by returning null instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
// The other forms of delete forward here, so one NoteDelete call sees array, sized and nothrow
// deletions too. The address is noted before free, while it still belongs to the object.
void operator delete(void* p) noexcept {
    NoteDelete(p);
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }

namespace {

// Follows the next pointers from the head, so the vector shows list order and can be compared in
// one step. A null head gives an empty vector; the nodes still belong to their list.
template <typename T>
std::vector<T*> ListOf(T* head) {
    std::vector<T*> out;
    for (T* p = head; p; p = p->next) out.push_back(p);
    return out;
}

// Saves and restores TEMP and TMP around a test.
class SavedVariable {
public:
    // The value is copied because a later setenv may overwrite what getenv pointed to. The name is
    // kept as a pointer only, so it must outlive this object; the fixture passes literals.
    explicit SavedVariable(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) {
            had_ = true;
            value_ = v;
        }
    }
    ~SavedVariable() {
        // had_ tells a variable that was set to empty text from one that was absent; each goes
        // back to the state it had.
        if (had_)
            setenv(name_, value_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::string value_;
    bool had_ = false;
};

class SessionTest : public ::testing::Test {
protected:
    // Handles that exist before the test are part of this base, so tests look for a difference and
    // not for zero.
    void SetUp() override {
        baseHandles_ = PlatformTestLiveHandleCount();
        PlatformTestClearLog();
    }
    // The framework calls this after a failed ASSERT too, so an armed allocation failure does not
    // reach the next test.
    void TearDown() override { PlatformTestFailAllocation(0); }

    ScratchDataDir data_;
    SavedVariable temp_{"TEMP"};
    SavedVariable tmp_{"TMP"};
    int baseHandles_ = 0;
};

TEST_F(SessionTest, DeletingTheSessionDeletesItsItemsAndChunksAndLogsTheirBlocks) {
    LSXLsiSession* session = new LSXLsiSession();
    g_watchCount = 0;
    std::vector<std::string> expected;
    int line = 1000;
    // Gives each owner one 16-byte block with its own line number, so every expected log line is
    // distinct. ASSERT_NE leaves only the lambda, not the test, when it fails.
    auto hold = [&](const void* owner) {
        Watch(owner);
        ASSERT_NE(TarvoAllocatePtr(session, line, "owner.cpp", 16, 0), nullptr);
        expected.push_back("TarvoDeallocate all: Freeing item of size 16 allocated at line " + std::to_string(line) +
                           " in file owner.cpp");
        ++line;
    };
    for (int i = 0; i < 3; ++i) {
        TarvoRTItem* item = new TarvoRTItem(session);
        hold(item);
        for (int j = 0; j < 2; ++j) hold(new TarvoRTChunk(session, item));
    }
    ASSERT_EQ(ListOf(session->rtitem_list).size(), 3u);
    ASSERT_EQ(ListOf(session->rtchunk_list).size(), 6u);

    PlatformTestClearLog();
    delete session;
    // Watching ends before the checks, because the checks allocate and free too and could be
    // handed an address that is still in the table.
    int watched = g_watchCount;
    g_watchCount = 0;
    for (int i = 0; i < watched; ++i) EXPECT_TRUE(g_deleted[i]) << "object " << i << " not deleted";
    EXPECT_EQ(watched, 9);

    // The pool runs from large to small after its head; every size is equal
    // here, so the lines come in the order the blocks were made.
    EXPECT_EQ(LogLines(), expected);
    EXPECT_EQ(PlatformTestLiveHandleCount(), baseHandles_);
}

TEST_F(SessionTest, ItemsAndChunksLeaveTheirListsAlone) {
    LSXLsiSession session;
    TarvoRTItem* a = new TarvoRTItem(&session);
    TarvoRTItem* b = new TarvoRTItem(&session);
    TarvoRTItem* c = new TarvoRTItem(&session);
    // New items go in at the head, so the list reads from newest to oldest.
    EXPECT_EQ(ListOf(session.rtitem_list), (std::vector<TarvoRTItem*>{c, b, a}));

    TarvoRTChunk* a1 = new TarvoRTChunk(&session, a);
    TarvoRTChunk* c1 = new TarvoRTChunk(&session, c);
    TarvoRTChunk* a2 = new TarvoRTChunk(&session, a);
    a->default_chunk = a2;
    EXPECT_EQ(ListOf(session.rtchunk_list), (std::vector<TarvoRTChunk*>{a2, c1, a1}));

    // b stands between c and a, so its removal has to join its two neighbours.
    delete b;
    EXPECT_EQ(ListOf(session.rtitem_list), (std::vector<TarvoRTItem*>{c, a}));

    // Removing what is not on a list changes nothing.
    TarvoRTItem stray(nullptr);
    session.RemoveFromRTITEMList(&stray);
    session.RemoveFromRTCHUNKList(nullptr);
    EXPECT_EQ(ListOf(session.rtitem_list), (std::vector<TarvoRTItem*>{c, a}));

    // a2 is both the newest chunk on the list and the default of a, so both references have to go.
    delete a2;
    EXPECT_EQ(a->default_chunk, nullptr) << "no dangling default chunk";
    TarvoRTChunk* a3 = new TarvoRTChunk(&session, a);
    a->default_chunk = a3;
    delete a;  // takes a1 and a3 with it
    EXPECT_EQ(ListOf(session.rtitem_list), (std::vector<TarvoRTItem*>{c}));
    EXPECT_EQ(ListOf(session.rtchunk_list), (std::vector<TarvoRTChunk*>{c1}));
    // c1 belongs to c and must outlive a; reading its tag shows that its record is still there.
    EXPECT_EQ(c1->internal->tag, RTCHUNK_TAG);
}

TEST_F(SessionTest, ConstructionSetsVersionsAndZeroesThePrivateRecord) {
    // Sessions made by earlier tests may have set these globals already, so they are zeroed to
    // show that this constructor sets them.
    Version = 0;
    compiledVersion = 0;
    LSXLsiSession session;
    EXPECT_DOUBLE_EQ(session.compiled_version, 4.2);
    EXPECT_DOUBLE_EQ(Version, 4.2);
    EXPECT_DOUBLE_EQ(compiledVersion, 4.2);
    EXPECT_STREQ(session.product_name, "Dovra");
    EXPECT_STREQ(version_string_brief, "Dovra LSX Version 4.20 (Release Candidate)");
    EXPECT_STREQ(version_string_long, "Dovra Rich Text LSX Version 4.20 (Release Candidate)");
    EXPECT_EQ(session.rtitem_list, nullptr);
    EXPECT_EQ(session.rtchunk_list, nullptr);
    ASSERT_NE(session.internal, nullptr);
    // Counting over raw bytes covers every field, including ones added later.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(session.internal);
    size_t nonZero = 0;
    for (size_t i = 0; i < sizeof(_internal_SESS); ++i) nonZero += bytes[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    EXPECT_TRUE(LogLines().empty()) << "no trace lines without DovraDebug";
    EXPECT_EQ(session.CreateDesignElement(nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(SessionTest, TemporaryDirectoryRules) {
    // 300 characters in all. The cases show that a value of this length is passed over for the
    // next source: as TEMP it gives way to TMP, as the setting to TEMP.
    const std::string longName = "/" + std::string(299, 'x');
    // Absent and empty differ for the setting: empty gives "/", while absent moves on to TEMP. An
    // empty TEMP is passed over.
    const char* unset = nullptr;
    struct Case {
        const char* setting;  // $DovraTempDirectory; null: absent
        const char* temp;
        const char* tmp;
        std::string expected;
    } cases[] = {
        {"/var/tmp/dovra", "/t", "/u", "/var/tmp/dovra/"},
        {"/already/", unset, unset, "/already/"},
        {"", "/t", unset, "/"},
        {unset, "", unset, "/tmp/"},
        {unset, "/t", "/u", "/t/"},
        {unset, unset, "/u/", "/u/"},
        {unset, "", "", "/tmp/"},
        {unset, longName.c_str(), "/u", "/u/"},
        {unset, longName.c_str(), unset, "/tmp/"},
        {longName.c_str(), "/t", unset, "/t/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        OSSetEnvironmentVariable("$DovraTempDirectory", c.setting);
        // setenv needs a real string, so an absent variable is removed instead. Each case settles
        // all three sources, and none carries over.
        if (c.temp) setenv("TEMP", c.temp, 1); else unsetenv("TEMP");
        if (c.tmp) setenv("TMP", c.tmp, 1); else unsetenv("TMP");
        LSXLsiSession session;
        EXPECT_EQ(std::string(temp_directory), c.expected);
        // The length counts the closing slash but not the terminator: "/t" becomes "/t/" with
        // length 3.
        EXPECT_EQ(temp_directory_len, static_cast<int>(c.expected.size()));
    }
}

TEST_F(SessionTest, DebugSettingTracesTheSetUp) {
    // Both settings must be in place before the session is built, since its constructor reads
    // them.
    OSSetEnvironmentVariable("DovraDebug", "1");
    OSSetEnvironmentVariable("$DovraTempDirectory", "/x");
    PlatformTestClearLog();
    { LSXLsiSession session; }
    // The session is already destroyed here, so these two lines are all that its whole life may
    // log. The directory is traced with its slash added.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"DovraDebug: Product name='Dovra'",
                                                    "DovraDebug: Temp directory='/x/'"}));
}

TEST_F(SessionTest, CachedBuffersKeepCreationOrderAndCleanUp) {
    LSXLsiSession session;
    ASSERT_EQ(session.CreateCachedStuff(), NOERROR);
    ASSERT_EQ(session.CreateCachedStuff(), NOERROR);
    std::vector<cached_stuff*> nodes = ListOf(session.internal->cached);
    ASSERT_EQ(nodes.size(), 2u);
    for (cached_stuff* node : nodes) {
        EXPECT_EQ(node->capacity, 1048576u);
        EXPECT_EQ(node->used, 0u);
        ASSERT_NE(node->data, nullptr);
        // One count for each buffer replaces over a million separate checks.
        size_t nonZero = 0;
        for (DWORD i = 0; i < node->capacity; ++i) nonZero += node->data[i] != 0;
        EXPECT_EQ(nonZero, 0u);
    }
    nodes[0]->data[0] = 1;  // marks the first node made
    EXPECT_EQ(session.internal->cached->data[0], 1);

    session.CleanUpCachedStuff();
    EXPECT_EQ(session.internal->cached, nullptr);
    EXPECT_EQ(PlatformTestLiveHandleCount(), baseHandles_);
    ASSERT_EQ(session.CreateCachedStuff(), NOERROR);
    ASSERT_EQ(ListOf(session.internal->cached).size(), 1u);
    // The earlier buffer had a 1 in this place, so a new buffer may not rely on memory that
    // happens to be zero.
    EXPECT_EQ(session.internal->cached->data[0], 0);
}

TEST_F(SessionTest, CachedBufferFailureReports263AndKeepsTheList) {
    LSXLsiSession session;
    ASSERT_EQ(session.CreateCachedStuff(), NOERROR);
    // Comparing the node pointers later shows that the same nodes remain in the same order, not
    // just the same number.
    std::vector<cached_stuff*> before = ListOf(session.internal->cached);
    int handles = PlatformTestLiveHandleCount();
    PlatformTestClearLog();

    // Armed after the first buffer is made, so the next allocation, made for the second, is the
    // one that fails.
    PlatformTestFailAllocation(1);
    EXPECT_EQ(session.CreateCachedStuff(), STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(ListOf(session.internal->cached), before);
    EXPECT_EQ(PlatformTestLiveHandleCount(), handles);
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 tests only the start of the line. What stands between the two checked
    // pieces is left open.
    EXPECT_EQ(lines[0].rfind("Out of memory at ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" in session.cpp"), std::string::npos) << lines[0];
}

}  // namespace
