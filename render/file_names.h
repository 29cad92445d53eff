// File names made from names that come from records, notes or formulas:
// such a name is never trusted to stay inside the directory it is written
// to, nor to be in the file system's character set.
#ifndef RENDER_FILE_NAMES_H
#define RENDER_FILE_NAMES_H

#include <stddef.h>

#include <string>

// One component of a file name from length bytes of LMBCS text (a NUL ends
// it early): translated to UTF-8; "/", "\", NUL and control bytes become
// "_"; leading dots become "_", so neither "." nor ".." nor a hidden name
// comes out. When nothing is left, generated (taken as it is: the caller
// builds it from safe parts).
std::string FileNameComponent(const char* name, size_t length, const std::string& generated);

// A UTF-8 name as one segment of a URL path: every byte but the unreserved
// ones (letters, digits, "-", ".", "_", "~") escaped, so that no "/", "?",
// "#" or "%" of the name is read as URL syntax; a name that is "." or ".."
// has its dots escaped too ("%2E", "%2E%2E").
std::string PathSegmentInURL(const std::string& utf8);

// length bytes of LMBCS text (a NUL ends it early) as one segment of a URL
// path: translated to UTF-8, then escaped as above.
std::string LmbcsPathSegmentInURL(const char* name, size_t length);

// directory and component joined by one "/" (the only separator of the
// file system); an empty directory gives the component alone.
std::string JoinFilePath(const std::string& directory, const std::string& component);

#endif
