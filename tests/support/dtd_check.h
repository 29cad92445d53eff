// The W3C DTD checkers run over whole rendered documents, offline: XHTML 1.0
// with xmllint against the system catalog, HTML 4.01 with onsgmls against
// w3c-sgml-lib's catalog. Any message is a failure unless a test allows it.
#ifndef TESTS_SUPPORT_DTD_CHECK_H
#define TESTS_SUPPORT_DTD_CHECK_H

#include <string>
#include <vector>

namespace dtdcheck {

extern const char kSgmlCatalog[];
// Appended to an assertion message when a checker is missing.
extern const char kInstallHint[];

bool Have(const char* tool);
// xmllint, onsgmls and the w3c-sgml-lib catalogs are all there.
bool HaveCheckers();

// The checker's messages for the document; empty when it validates.
std::string Xmllint(const std::string& document);
std::string Onsgmls(const std::string& document);
// Well-formedness and declared entities only (xmllint --loaddtd).
std::string XmllintWellFormed(const std::string& document);

// The rendering with the NULs that end AddNewlines= lines as line feeds, as
// a checker reads a document.
std::string WithLineFeeds(std::string rendering);

// The messages without those whose text holds one of the allowed fragments.
// A message is its first line (the one naming the checked file) with the
// context lines that follow it.
std::string WithoutAllowed(const std::string& messages, const std::vector<std::string>& allowed);

}  // namespace dtdcheck

#endif
