// The shared library as a host sees it: loaded on its own with dlopen, its
// own comparison bound inside it, and nothing but its interfaces exported.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "tests/support/run_command.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro, Clang through __has_feature. The Clang question
// sits in an #if of its own because a preprocessor without __has_feature could not parse the call,
// even behind a defined() test in the same condition.
#define DOVRA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The same switch for Clang. It turns on two things below: the extra name patterns for the
// sanitizer's symbols, and the rerun of each LibraryTest in a child process.
#define DOVRA_ASAN 1
#endif
#endif

namespace {

// Every name the library exports, demangled with its parameter list (a
// constructor or destructor once for all its variants). A new interface is
// added here; a name that appears or disappears without that fails.
const char* const kExportedNames[] = {
    // The session, with every member.
    "LSXLsiSession::AddToRTCHUNKList(TarvoRTChunk*)",
    "LSXLsiSession::AddToRTITEMList(TarvoRTItem*)",
    "LSXLsiSession::CleanUpCachedStuff()",
    "LSXLsiSession::CreateCachedStuff()",
    "LSXLsiSession::CreateDesignElement(char*, char*, char*, char*, char*)",
    "LSXLsiSession::LSXLsiSession()",
    "LSXLsiSession::RemoveFromRTCHUNKList(TarvoRTChunk*)",
    "LSXLsiSession::RemoveFromRTITEMList(TarvoRTItem*)",
    "LSXLsiSession::~LSXLsiSession()",
    // The rich text item: its methods.
    "TarvoRTItem::AddToFontTable(char const*, unsigned char)",
    "TarvoRTItem::CanonicalLength(unsigned short, unsigned short)",
    "TarvoRTItem::CleanupTraces()",
    "TarvoRTItem::ClearStyleMappings(int)",
    "TarvoRTItem::Commit()",
    "TarvoRTItem::Connect(char const*, char const*, unsigned int, char const*, int, char const*)",
    "TarvoRTItem::ConnectBackend(unsigned int, char const*, int)",
    "TarvoRTItem::ConnectBackendInternal(TarvoRTItem*, char const*)",
    "TarvoRTItem::ConnectFileResource(char const*, char const*, char const*, char const*)",
    "TarvoRTItem::ConnectForm(char const*, char const*, char const*, char const*)",
    "TarvoRTItem::ConnectFormBody(char const*, char const*, char const*, char const*, char const*, char const*)",
    "TarvoRTItem::ConnectFrameSet(char const*, char const*, char const*, char const*)",
    "TarvoRTItem::ConnectImageResource(char const*, char const*, char const*, char const*)",
    "TarvoRTItem::ConnectPage(char const*, char const*, char const*, char const*)",
    "TarvoRTItem::ConnectSharedField(char const*, char const*, char const*, char const*)",
    "TarvoRTItem::ConnectSubform(char const*, char const*, char const*, char const*)",
    "TarvoRTItem::ConvertFromCanonicalData(char const*, unsigned short, unsigned int*)",
    "TarvoRTItem::ConvertToCanonicalData(char const*, unsigned short, unsigned int*)",
    "TarvoRTItem::ConvertFromMIMEBackend(unsigned int, char*, char*, unsigned short, char*, unsigned short)",
    "TarvoRTItem::ConvertToMIME(char*, char*, char*, char*, char*, unsigned short, char*, unsigned short, unsigned short (*)(TarvoRTChunk*, unsigned short, char*, unsigned short, TIMEDATE*, UNIVERSALNOTEID*, UNIVERSALNOTEID*, char*, unsigned short, char*, unsigned short, char*, unsigned short))",
    "TarvoRTItem::ExportToMIME(char*, char*, char*, char*, char*, unsigned short, char*, unsigned short, unsigned short (*)(TarvoRTChunk*, unsigned short, char*, unsigned short, TIMEDATE*, UNIVERSALNOTEID*, UNIVERSALNOTEID*, char*, unsigned short, char*, unsigned short, char*, unsigned short))",
    "TarvoRTItem::GenerateMIMEForRTItem(unsigned short, char*, char*, char*, char*, unsigned short, char*, unsigned short, char*, unsigned int*, unsigned short (*)(TarvoRTChunk*, char*, unsigned short), unsigned short (*)(TarvoRTChunk*, unsigned short, char*, unsigned short, TIMEDATE*, UNIVERSALNOTEID*, UNIVERSALNOTEID*, char*, unsigned short, char*, unsigned short, char*, unsigned short))",
    "TarvoRTItem::CopyBackend(unsigned int, char const*, int)",
    "TarvoRTItem::CalculateRTItemCRC(char*, unsigned short, unsigned short)",
    "TarvoRTItem::CleanupArgBuffer(unsigned short)",
    "TarvoRTItem::CopyItem(char const*, char const*, unsigned int, char const*, int)",
    "TarvoRTItem::Create(char const*, char const*, unsigned int, char const*, int, char const*)",
    "TarvoRTItem::CreateBackend(unsigned int, char const*, int)",
    "TarvoRTItem::CreateBlankRichTextItem()",
    "TarvoRTItem::CreateFileResourceRichTextItem(char const*, char const*)",
    "TarvoRTItem::CreateInternalStyleMapping(char const*, char const*, unsigned int)",
    "TarvoRTItem::DefineChunk(char const*)",
    "TarvoRTItem::DefineFont(char const*)",
    "TarvoRTItem::FindFaceByID(unsigned char, char*)",
    "TarvoRTItem::GetFormulaItem(char const*, char*)",
    "TarvoRTItem::GetPropertyNumber(char const*)",
    "TarvoRTItem::GetPropertyText(char const*, char*, unsigned short)",
    "TarvoRTItem::GetStyleMappingByFontID(unsigned int, int)",
    "TarvoRTItem::InitialFontTable()",
    "TarvoRTItem::MapFontTable(char const*, unsigned short, unsigned int, void*)",
    "TarvoRTItem::MergeFontTables(unsigned int)",
    "TarvoRTItem::MergeWithCDFONTTABLE(char const*, unsigned short, unsigned int)",
    "TarvoRTItem::NonCanonicalLength(unsigned short, unsigned short)",
    "TarvoRTItem::ParseParagraphString(char const*, char const*, _CDPABDEFEXT*, unsigned short*, unsigned short*, unsigned short*, unsigned short*, unsigned short*, unsigned short*, unsigned long*, unsigned long*, int*, int*, int*, int*, int (*) [21])",
    "TarvoRTItem::RecordFontFaces(char const*, unsigned int)",
    "TarvoRTItem::ResetHeaderFooter(int, char const*, unsigned int, char const*)",
    "TarvoRTItem::Save()",
    "TarvoRTItem::SaveAsMimeInternal(char*, char*, char*, char*, char*, unsigned short, char*, unsigned short, char*, unsigned int*, int, int, unsigned short (*)(TarvoRTChunk*, char*, unsigned short), unsigned short (*)(TarvoRTChunk*, unsigned short, char*, unsigned short, TIMEDATE*, UNIVERSALNOTEID*, UNIVERSALNOTEID*, char*, unsigned short, char*, unsigned short, char*, unsigned short))",
    "TarvoRTItem::ConvertToHTML(char*, char*, char*, unsigned short, unsigned short (*)(TarvoRTChunk*, unsigned short, char*, unsigned short, TIMEDATE*, UNIVERSALNOTEID*, UNIVERSALNOTEID*, char*, unsigned short, char*, unsigned short, char*, unsigned short))",
    "TarvoRTItem::ExportToHTML(char*, char*, char*, unsigned short, unsigned short (*)(TarvoRTChunk*, unsigned short, char*, unsigned short, TIMEDATE*, UNIVERSALNOTEID*, UNIVERSALNOTEID*, char*, unsigned short, char*, unsigned short, char*, unsigned short))",
    "TarvoRTItem::SaveAsHTMLInternal(char*, char*, char*, unsigned short, char*, int, unsigned short (*)(TarvoRTChunk*, char*, unsigned short), unsigned short (*)(TarvoRTChunk*, unsigned short, char*, unsigned short, TIMEDATE*, UNIVERSALNOTEID*, UNIVERSALNOTEID*, char*, unsigned short, char*, unsigned short, char*, unsigned short))",
    "TarvoRTItem::Export(char*, char*)",
    "TarvoRTItem::ConvertFromHTML(char*, char*, unsigned long, char*, char*, unsigned short)",
    "TarvoRTItem::ConvertFromHTMLBackend(unsigned int, char*, char*, unsigned short, char*, unsigned short)",
    "TarvoRTItem::SetFormulaItem(char const*, char const*, unsigned short)",
    "TarvoRTItem::SetPropertyNumber(char const*, double)",
    "TarvoRTItem::SetPropertyText(char const*, char const*, unsigned short)",
    "TarvoRTItem::TarvoRTItem(LSXLsiSession*)",
    "TarvoRTItem::~TarvoRTItem()",
    // The rich text item's private helpers: exported because the class is,
    // though no host can call them.
    "TarvoRTItem::BackendResult()",
    "TarvoRTItem::BorrowNote(unsigned int, unsigned int)",
    "TarvoRTItem::CodecBuffer(int)",
    "TarvoRTItem::CodecInput(char const*, unsigned int)",
    "TarvoRTItem::ConnectExistingItem(bool)",
    "TarvoRTItem::ConnectOwnedNote(char const*, char const*, unsigned int, char const*, bool, int)",
    "TarvoRTItem::Disconnect()",
    "TarvoRTItem::DisconnectFor(unsigned int, unsigned int*)",
    "TarvoRTItem::ReleaseNote()",
    "TarvoRTItem::ReleaseWorkState()",
    "TarvoRTItem::ResetDefaultChunk()",
    "TarvoRTItem::StartBackendConnect(unsigned int, char const*)",
    // The chunk.
    "TarvoRTChunk::AlterRichText(unsigned short, unsigned short, unsigned short, unsigned short, unsigned short, char*, char*, char const*, TarvoRTChunk*)",
    "TarvoRTChunk::CalculateDefinition(chunkdef_info const*, char*, unsigned int)",
    "TarvoRTChunk::DefineSubChunk(char const*)",
    "TarvoRTChunk::Exists()",
    "TarvoRTChunk::FindNamedChunk(int, char*, char*, unsigned short, char*, char*)",
    "TarvoRTChunk::FindTextChunk(int, char*, unsigned short, char*, char*)",
    "TarvoRTChunk::GetCount(char*)",
    "TarvoRTChunk::GetLastTarget(int)",
    "TarvoRTChunk::GetNextTarget(int)",
    "TarvoRTChunk::GetPreviousTarget(int)",
    "TarvoRTChunk::GetPropertyInternal(char const*, char*, unsigned short, double*, unsigned short)",
    "TarvoRTChunk::GetPropertyNumber(char const*)",
    "TarvoRTChunk::GetPropertyText(char const*, char*, unsigned short)",
    "TarvoRTChunk::GetText(char const*, char*, unsigned long, int, char const*)",
    "TarvoRTChunk::SetPropertyNumber(char const*, double)",
    "TarvoRTChunk::SetPropertyText(char const*, char const*, unsigned short)",
    "TarvoRTChunk::SetText(char const*, char const*, unsigned short, char const*)",
    "TarvoRTChunk::ZoomIn(char const*)",
    "TarvoRTChunk::ZoomOut()",
    "TarvoRTChunk::TarvoRTChunk(LSXLsiSession*, TarvoRTItem*)",
    "TarvoRTChunk::~TarvoRTChunk()",
    // The chunk's text and font methods, and the comparison settings.
    "TarvoRTChunk::ChangeFont(char*, char*, int)",
    "TarvoRTChunk::FontInUse(char*)",
    "TarvoRTChunk::Highlight(int)",
    "TarvoRTChunk::HighlightText(char*, unsigned short)",
    "TarvoRTChunk::ReplaceTextQuick(char*, unsigned short, char*, unsigned short, char*)",
    "TarvoRTComparison::TarvoRTComparison(LSXLsiSession*)",
    "TarvoRTComparison::~TarvoRTComparison()",
    // The chunk's body appends.
    "TarvoRTChunk::AppendFormBody(char*)",
    "TarvoRTChunk::AppendPageBody(char*)",
    "TarvoRTChunk::AppendRTChunk(char*, char*, unsigned int, char*, char*, int)",
    "TarvoRTChunk::AppendRTItem(char*, char*, unsigned int, char*)",
    "TarvoRTChunk::AppendSubformBody(char*)",
    // The chunk's paragraph, insertion and removal methods.
    "TarvoRTChunk::AppendAnchor(char*, unsigned short)",
    "TarvoRTChunk::AppendHTML(char*, char*, char*)",
    "TarvoRTChunk::AppendNewLines(unsigned short, int)",
    "TarvoRTChunk::AppendPageBreak()",
    "TarvoRTChunk::AppendParagraph(char*, char*, char*, unsigned short)",
    "TarvoRTChunk::AppendTabs(unsigned short)",
    "TarvoRTChunk::AppendText(char*, unsigned short, char*)",
    "TarvoRTChunk::ChangeParagraph(char*, char*, int)",
    "TarvoRTChunk::ConvertBitmaps(char*)",
    "TarvoRTChunk::ExpandPabDefs(char*)",
    "TarvoRTChunk::RefreshAttachmentIcon(int, char*)",
    "TarvoRTChunk::Remove()",
    "TarvoRTChunk::RemoveFields(char*, unsigned short)",
    "TarvoRTChunk::RemoveHotspots()",
    "TarvoRTChunk::RemoveLinks(int)",
    "TarvoRTChunk::RemoveSections()",
    "TarvoRTChunk::RenameAttachment(char*, int, char*)",
    // The chunk's graphic, hotspot, link and layer methods.
    "TarvoRTChunk::AppendFileAttachment(char*, char*, int, char*)",
    "TarvoRTChunk::AppendGraphic(char*, char*, char*)",
    "TarvoRTChunk::AppendHotspot(char*, char*, unsigned short, char*, char*, unsigned short)",
    "TarvoRTChunk::AppendImportFile(char*, char*)",
    "TarvoRTChunk::AppendLayer(char*, char*, char*, char*, unsigned short, char*, char*, char*, unsigned short)",
    "TarvoRTChunk::AppendLink(char*, unsigned short, char*, char*, char*, char*, unsigned short, char*, unsigned short, char*, unsigned short)",
    "TarvoRTChunk::ExportGraphic(char*, char*)",
    "TarvoRTChunk::SetImageHotspot(char*, char*, unsigned short, char*, char*, unsigned short)",
    // The chunk's table methods.
    "TarvoRTChunk::AppendRow(int, unsigned short, char**)",
    "TarvoRTChunk::AppendTable(unsigned short, unsigned short, int, char*, char**)",
    "TarvoRTChunk::ChangeTable(char*, unsigned short)",
    "TarvoRTChunk::GetCellBorder(char*)",
    "TarvoRTChunk::GetTableProperties(char*)",
    "TarvoRTChunk::SortByRow(unsigned short, int, int, int, char*)",
    // Link and wiki matching.
    "TarvoRTChunk::LinkMatching(char*, char*, char*, char*, char*, char*, unsigned short)",
    "TarvoRTChunk::AppendMatching(char*, char*, char*, char*, char*, char*)",
    "TarvoRTChunk::HighlightMatching(char*, char*, char*, char*, char*, char*)",
    "TarvoRTChunk::InsertMatching(char*, char*, char*, char*, char*, char*)",
    "TarvoRTChunk::KeywordMatching(char*, char*, char*, char*, char*, char*)",
    "TarvoRTChunk::PopupMatching(char*, char*, char*, char*, char*, char*)",
    "TarvoRTChunk::ReplaceMatching(char*, char*, char*, char*, char*, char*)",
    "TarvoRTChunk::WikiMatching(char*, char*, char*, char*, char*, char*)",
    "TarvoRTChunk::RegexLink(char*, char*, char*, unsigned short)",
    "TarvoRTChunk::RegexHighlight(char*, char*, char*)",
    "TarvoRTChunk::RegexKeywords(char*, char*, char*)",
    "TarvoRTChunk::RegexPopup(char*, char*, char*)",
    "TarvoRTChunk::RegexReplace(char*, char*, char*)",
    "GenerateBufferFromRegexPattern",
    // Target properties.
    "TarvoRTChunk::GetHTMLValue(char*, char*)",
    "TarvoRTChunk::GetTargetProperties(char*, char*)",
    // The chunk's rendering methods and its event return strings.
    "TarvoRTChunk::GenerateHTML(char*, char*, char*, unsigned short, unsigned short (*)(TarvoRTChunk*, char*, unsigned short), unsigned short (*)(TarvoRTChunk*, unsigned short, char*, unsigned short, TIMEDATE*, UNIVERSALNOTEID*, UNIVERSALNOTEID*, char*, unsigned short, char*, unsigned short, char*, unsigned short))",
    "TarvoRTChunk::GenerateXML(int, int, char*, char*, char*, unsigned short, char*, unsigned long*, unsigned short, _IO_FILE*, char*, unsigned short (*)(TarvoRTChunk*, char*, unsigned short), unsigned short (*)(TarvoRTChunk*, unsigned short, char*, unsigned short, TIMEDATE*, UNIVERSALNOTEID*, UNIVERSALNOTEID*, char*, unsigned short, char*, unsigned short, char*, unsigned short))",
    "TarvoRTChunk::GenerateHTMLToMime(int, int, char*, char*, unsigned short, char*, unsigned long*, unsigned short, char*, _IO_FILE*, char*, unsigned short (*)(TarvoRTChunk*, char*, unsigned short), unsigned short (*)(TarvoRTChunk*, unsigned short, char*, unsigned short, TIMEDATE*, UNIVERSALNOTEID*, UNIVERSALNOTEID*, char*, unsigned short, char*, unsigned short, char*, unsigned short), int*, int*)",
    "TarvoRTChunk::SetEventRetString(unsigned short, char*, unsigned short)",
    "TarvoRTChunk::CleanupEventRetString(unsigned short)",
    "TarvoRTChunk::RaiseActOnText(char*, unsigned short)",
    "TarvoRTChunk::RaiseQueryLinkData(char*, unsigned short, unsigned short, char*, char*, char*, char*, char*, char*)",
    "TarvoRTChunk::RaiseReplaceHTMLScripting(char*, char*, char*, char*, char*)",
    // Chunk definitions.
    "ParseHTMLDefinition",
    // Target search.
    "FindNextTarget",
    // The tracked allocator and the pool block.
    "TarvoAllocate",
    "TarvoAllocatePtr",
    "TarvoAllocatePtrAndCopy",
    "TarvoAllocatePtrExtractProperty",
    "TarvoDeallocate",
    "TarvoDeallocateAndFreeAll",
    "TarvoDeallocatePtr",
    "tarvo_allocation::Allocate(LSXLsiSession*, int, char const*, int)",
    "tarvo_allocation::Deallocate(LSXLsiSession*)",
    "tarvo_allocation::tarvo_allocation(LSXLsiSession*, unsigned long)",
    // Property strings.
    "EliminateProperty",
    "ExtractEnvironmentVarOrProperty",
    "ExtractFlag",
    "ExtractIterativeProperty",
    "ExtractIterativePropertySized",
    "ExtractProperty",
    "ExtractPropertyBOOL",
    "ExtractPropertyDWFlags",
    "ExtractPropertyDWFlagsBOOL",
    "ExtractPropertySized",
    "ExtractPropertyWFlags",
    "ExtractPropertyWFlagsBOOL",
    "SemiExtractProperty",
    "ValidateProperties",
    // String utilities, name comparison and the row sort comparators.
    "TarvoCompareNames",
    "cmpsort",
    "cmpsortn",
    "cmpsortnr",
    "cmpsortr",
    "strcasecmp",
    "stristr",
    "strlwr",
    "strupr",
    // Character-set names.
    "CSIDFromString",
    // The HTML parser's memory.
    "ClearMemory",
    // Import specialists that do nothing.
    "ImportHTMLStream",
    "ImportHTMLTable",
    // Record lists and body contexts.
    "CalculateImageOffsetWord",
    "CleanupBodyContext",
    "CleanupBodyItems",
    "CreateBodyItem",
    "GetBodyRecord",
    "GetNextCDRecord",
    "GetPreviousCDRecord",
    "ReleaseItemsRecords",
    "SaveBodyItems",
    "StoreBodyItem",
    "StoreBodyRecords",
    "StoreItemsAndRecords",
    // Database and note openers.
    "CloseNote(unsigned int, unsigned int)",
    "CopyItemToNote(unsigned int, unsigned int, char const*, char const*)",
    "OpenDB(LSXLsiSession*, char const*, char const*, unsigned int*)",
    "OpenNote(LSXLsiSession*, char const*, char const*, unsigned int, char const*, char const*, char const*, unsigned int*, unsigned int*, int, int, ENCRYPTION_KEY*)",
    "OpenNoteByUNID(LSXLsiSession*, char const*, char const*, UNIVERSALNOTEID const*, unsigned int*, unsigned int*, unsigned short, int, ENCRYPTION_KEY*)",
    "OpenNoteByUNIDInDB(LSXLsiSession*, unsigned int, UNIVERSALNOTEID const*, unsigned int*, unsigned short, int, ENCRYPTION_KEY*)",
    "OpenNoteInDB(LSXLsiSession*, unsigned int, unsigned int, char const*, char const*, char const*, unsigned int*, int, int, ENCRYPTION_KEY*)",
    // The record sink.
    "CopyCDUpdated",
    // Emit primitives: one record of a fixed shape through the record sink.
    "GenerateCDBegin",
    "GenerateCDColorValue",
    "GenerateCDEnd",
    "GenerateCDText",
    "GenerateTabLabel",
    "GenerateTableCellData",
    "GenerateTextEnvelope",
    "GenerateTextEnvelopeData",
    // View selection.
    "AddIDUnique",
    "RefreshDesignCollection",
    "ViewSelection",
    // Paragraph definitions.
    "CompareParagraphs",
    "DumpParagraph",
    "MatchParagraph",
    "UpdateParagraph",
    // Colour values and font strings.
    "ApplyFontOverride",
    "ApplyFontOverrideExt",
    "CalculateColorString",
    "CalculateColorStringExt",
    "CalculateFontString",
    "CalculateFontStringExt",
    "CalculateFontStringInternal",
    "CheckAlphaStart",
    "CheckAlphaToken",
    "FontNotFiltered",
    "FontNotFilteredExt",
    "IsAllHex",
    "ParseColorString",
    "ParseFontString",
    "TranslateColorToDWORD",
    // Length values and the attribute records of graphics, rules and ID/NAME.
    "ApplyPropertiesToGraphicRecord",
    "ApplyPropertiesToHRuleRecord",
    "ApplyPropertiesToIDNAMERecord",
    "CalculateAttributesIDNAMEString",
    "CalculateGraphicAttributesALTTEXTString",
    "CalculateGraphicAttributesCAPTIONString",
    "CalculateHRuleAttributesString",
    "ChooseDelimiter",
    "FormatLengthValue",
    "ParseLengthValue",
    // Table properties.
    "ApplyPropertiesToBorderRecord",
    "ApplyPropertiesToTableRecord",
    "CalculateTableAttributesPRETABLEString",
    "CalculateTableAttributesTABLEBEGINString",
    "CalculateTableAttributesTABLEDATAEXTENSIONString",
    "CalculateTableAttributesTIMERINFOString",
    // Table builder, resources, storage links and pass-thru text.
    "GeneratePassthruText",
    "GenerateResource",
    "GenerateStorageLink",
    "GenerateTable",
    // Hotspot builders.
    "GenerateFileHotspot",
    "GenerateHotspot",
    // Form field data and field generation.
    "GenerateField",
    "SetupFieldData",
    // Link, pop-up, section and layer builders and image maps.
    "CalculateAreaElementAttributesString",
    "CalculateLayerAttributesBACKGROUNDPROPERTIESString",
    "CalculateLayerAttributesBOXSIZEString",
    "CalculateLayerAttributesPOSITIONINGString",
    "CalculateMapElementAttributesString",
    "GenerateHyperlinksFromNoteID",
    "GenerateHyperlinksFromReference",
    "GenerateImageHotspot",
    "GenerateLayer",
    "GenerateLinkBeginFromEventData",
    "GenerateLinkEnd",
    "GenerateLinkFromEventData",
    "GeneratePopupBeginFromReference",
    "GeneratePopupFromReference",
    "GenerateSectionBegin",
    "GenerateSectionEnd",
    "GenerateURLBeginFromReference",
    "GenerateURLFromReference",
    "ParseCoords",
    // Text search and replace.
    "ReplaceTextInBuffer",
    "SearchBuffer",
    // File attachments.
    "CopyAttachmentBackend",
    "CreateAttachmentBackendFromBuffer",
    "ExternalFileNameFromInternal",
    "ExtractFileGivenName",
    "ExtractFileToBuffer",
    "ExtractFirstFileCopyingName",
    "FileAttachmentExistsFromInternal",
    "FileSizeFromInternal",
    "FileTimeDateFromInternal",
    "GetFirstFileAttachmentName",
    "RemoveAttachmentByName",
    "RemoveAttachmentsFromChunk(TarvoRTChunk*, chunk_process_state*)",
    "RemoveAttachmentsFromItem(TarvoRTItem*)",
    // Base64 streams.
    "B64ToBinaryL",
    "Base64StreamLengthFromCDRecords",
    "Base64StreamLengthFromImageResource",
    "GenerateBase64StreamFromAttachment",
    "GenerateBase64StreamFromAttachment_Fragment",
    "GenerateBase64StreamFromCDRecords",
    "GenerateBase64StreamFromTextStream",
    "GenerateBase64streamFromImageResource",
    "GetNextImageChar",
    "cvt_ascii",
    // Image records and graphic files.
    "GenerateCDFileFromGraphicFile",
    "GenerateCDRecordsFromGraphicAttachment",
    "GenerateCDRecordsFromGraphicBuffer",
    "GenerateCDRecordsFromGraphicFile",
    "GenerateCDRecordsFromWinHttpImage",
    "GenerateGIFFileFromBitmapRecords",
    "GenerateGIFRecordsFromBitmapRecords",
    "GenerateGraphicFileFromCDRecords",
    "GenerateGraphicFileFromCDRecords2",
    "GenerateGraphicFileFromData",
    "GenerateGraphicFileFromImageResource",
    "GenerateImageResourceFromCDRecords",
    "WriteGIFToCDRecords",
    "WriteGIFToFile",
    // Filter libraries and CD files.
    "AppendCDFile_OneCDRecord",
    "AppendImportFile",
    "CopyRTItemToFile",
    "DetermineImportExportDLL",
    "ExportFile",
    "ImportFile",
    "LoadModuleForLibrary",
    // The exported sample entry.
    "SampleForLOtusScript",
    // Zip archives in memory.
    "GetFileT",
    "ReadZipFileFromAttachment",
    "ReadZipFileFromBuffer",
    "ReadZipFileFromDisk",
    "SaveZipFileToDisk",
    "TarvoAddToZipFile",
    "TarvoAddToZipItems",
    "TarvoCreateZipItemStorage",
    "TarvoStartUnzip",
    "TarvoStartZip",
    "TarvoStopUnzip",
    "TarvoStopZip",
    "TarvoUnzipAllFiles",
    "TarvoUnzipFile",
    "TarvoUnzipandRezip",
    "change_file_date",
    "mymkdir",
    "zip_item_storage::AddBData(unsigned char const*, unsigned int, int, char const*)",
    "zip_item_storage::AddBDataFromZip(void*)",
    "zip_item_storage::DeleteData()",
    "zip_item_storage::ExtendZipItem(unsigned int, int, char const*)",
    "zip_item_storage::GetBData()",
    "zip_item_storage::zip_item_storage(LSXLsiSession*, char const*)",
    "zip_item_storage::~zip_item_storage()",
    "zipstorage::zipstorage(LSXLsiSession*)",
    "zipstorage::~zipstorage()",
    // The mail gateway's entry points for the Extension Manager.
    "CleanUp",
    "EMHandlerProc",
    "MainEntryPoint",
    // Process-wide globals a host may read or set.
    "ControlBreak",
    "Version",
    "global_IntlFlags",
    "global_adjustable_table",
    "sorted_IdList",
    "sorted_IdList_count",
    // The link being built, and the link filter.
    "from_anchor",
    "from_doclink",
    "from_hint",
    "from_popup",
    "to_anchor",
    "to_doclink",
    "to_hint",
    "to_popup",
};

// Made by the linker in some versions, not by the library's own code.
const char* const kLinkerNames[] = {R"(_init|_fini|_edata|_end|__bss_start)"};

#ifdef DOVRA_ASAN
// Made by the sanitizers, not by the library's own code: instrumentation
// symbols and the type descriptors of function types that the function
// checks compare.
const char* const kSanitizerNames[] = {
    R"(__odr_asan_gen_\w+|___asan_globals_registered|__asan_\w+|__sancov_\w+|__(start|stop)___sancov_\w+)",
    R"(typeinfo (name )?for .*\))",
};
#endif

// One row of nm's output. The name is what gets compared with kExportedNames; the type letter
// serves to recognise weak symbols and to label unexpected names in the failure message.
struct ExportedSymbol {
    char type;         // nm's symbol type letter
    std::string name;  // demangled
};

// The name without its parameter list: "A::f(int)" -> "A::f".
std::string BaseName(const std::string& name) {
    // Names without a parameter list, such as "TarvoAllocate", pass through unchanged. Type
    // descriptors keep their parentheses because the sanitizer pattern for them has to match up to
    // the closing one. On a name shorter than eight characters compare looks at what is there and
    // finds no match.
    if (name.empty() || name.back() != ')' || name.compare(0, 8, "typeinfo") == 0) return name;
    // The first parenthesis opens the parameter list, so function pointers among the parameters do
    // no harm: "A::f(int (*)(char))" gives "A::f". The last one would leave "A::f(int (*)".
    size_t open = name.find('(');
    return open == std::string::npos ? name : name.substr(0, open);
}

// Splits at newlines and leaves out empty lines. A last line without a newline still counts, and
// empty text gives an empty vector, which is how a command without output shows up in the callers.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // With "ab\n\ncd" the first round takes "ab" and moves start to 3, the second finds a newline
    // right there and adds nothing, and the third takes "cd" up to the end of the text.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        // After a last line without a newline, start ends up one past the size of the text; the
        // loop condition stops there, before start is used again.
        start = end + 1;
    }
    return lines;
}

// The defined dynamic symbols with demangled names.
std::vector<ExportedSymbol> ExportedSymbols(const std::string& library) {
    // Keeps nm's order and its repeats: constructor variants with different mangled names can
    // demangle to the same text and then appear more than once. The sets in the test that uses
    // this merge them.
    std::vector<ExportedSymbol> names;
    // The options choose the dynamic symbol table, which is what a host can bind to, leave out the
    // names the library merely imports, and demangle the rest. Error text is thrown away, so an nm
    // that cannot run shows only as an empty result; the caller has to check for that.
    for (const std::string& line : Lines(RunCommand("nm -D --defined-only -C '" + library + "' 2>/dev/null"))) {
        // "<address> <type> <name>"; the name may hold blanks.
        size_t first = line.find(' ');
        // A line without two blanks does not have the three columns and is skipped, so a stray
        // message in the output cannot turn into a symbol.
        if (first == std::string::npos) continue;
        size_t second = line.find(' ', first + 1);
        if (second == std::string::npos) continue;
        // In "00001234 T CloseNote(unsigned int, unsigned int)" the blanks found are at 8 and 10,
        // so the type is the character at 9 and the name runs from 11 to the end of the line.
        // Searching for a third blank would cut the name inside its parameter list.
        names.push_back({line[first + 1], line.substr(second + 1)});
    }
    return names;
}

// A test program holds a static copy of the library as well. Under
// AddressSanitizer loading the shared one registers its exported globals a
// second time, which the sanitizer reports as an ODR violation; there the
// test runs again in a child that tolerates that. True when it did.
bool RanInChild() {
#ifdef DOVRA_ASAN
    // The parent sets this variable for the child. Without the check the child would start a child
    // of its own, and so on without end.
    if (std::getenv("DOVRA_EXPORTS_CHILD")) return false;
    // readlink does not write a NUL. Asking for one byte less than the array holds keeps a place
    // for the terminator set below, even when the path fills the buffer.
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    // Reported with ADD_FAILURE because the ASSERT macros return without a value, which a function
    // returning bool does not allow. The answer is still true: the test body must not go on to use
    // a library that was not loaded here.
    if (length <= 0) {
        ADD_FAILURE() << "cannot find the test program";
        return true;
    }
    self[length] = '\0';
    // SetUp runs as part of the test, so the current test is known at this point; its suite and
    // name make the filter that lets the child run this one test alone.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The caller's ASAN_OPTIONS are kept and the ODR setting goes last, so that it wins over an
    // earlier value of the same option. With none set the value is ":detect_odr_violation=0",
    // where the colon is just a separator. For the second test below the filter reads
    // LibraryTest.ExportsExactlyItsInterfaces. The child's error output is joined to its normal
    // output, so sanitizer reports reach the failure message as well.
    std::string command = std::string("DOVRA_EXPORTS_CHILD=1 ASAN_OPTIONS='") + (asan ? asan : "") +
                          ":detect_odr_violation=0' " DOVRA_EMULATOR " '" + self + "' --gtest_filter=" +
                          test->test_suite_name() + "." + test->name() + " 2>&1";
    std::string output;
    // popen hands the command to a shell, which the variable assignments in front of the program
    // and the redirection at its end depend on.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return true;
    }
    // The loop reads until fread gives 0, so the pipe is drained before pclose. Closing it earlier
    // could end a child that is still writing and would lose the summary line looked for below.
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    // This is a wait status, not a plain exit code: it is 0 only for a child that exited normally
    // with code 0, so a crash counts as a failure too.
    int status = pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    // An exit code of 0 does not prove that the test ran, because a filter that matches nothing
    // can end with 0 as well. The summary line shows that exactly one test passed.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    // True also when the child failed. The expectations above have then recorded the failure in
    // this process, and the caller needs to know only that the test was handed over.
    return true;
#else
    // Without AddressSanitizer nothing objects to the second copy of the globals, so the test
    // loads the library in this process.
    return false;
#endif
}

// Loads the library for each test and unloads it afterwards, or lets a child run the whole test. A
// return from SetUp does not stop the test body, so each body has to look at delegated_ before it
// touches handle_.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        delegated_ = RanInChild();
        if (delegated_) return;
        // RTLD_NOW resolves the library's function references at once, so a missing one fails here
        // with a message and not in the middle of a test. RTLD_LOCAL keeps its names out of the
        // lookups of other objects, so the tests reach them through the handle.
        handle_ = dlopen(DOVRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        // A fatal failure in SetUp makes the framework skip the test body, so the bodies need no
        // null check of their own. The reason comes from dlerror, which describes the latest
        // failed call.
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void TearDown() override {
        // The handle is null when a child ran the test or the load failed; TearDown runs in both
        // cases.
        if (handle_) dlclose(handle_);
    }
    // Set when the test was handed to a child, whether it passed there or not; handle_ is null
    // then.
    bool delegated_ = false;
    // Owned by the fixture: opened in SetUp and closed in TearDown, so function pointers taken
    // from it must not outlive the test.
    void* handle_ = nullptr;
};

// Checks the comparison from two sides: its results show which folding it uses, and the relocation
// table shows that the library's own calls cannot be redirected to another function of the same
// name.
TEST_F(LibraryTest, ComparesByUpperCaseFoldingInsideTheLibrary) {
    if (delegated_) return;
    using Compare = int (*)(const char*, const char*);
    // The lookup starts in the loaded library and then goes on into the libraries it depends on. A
    // pointer that is not null could therefore still be the C library's function; the results
    // below tell the two apart.
    Compare own = reinterpret_cast<Compare>(dlsym(handle_, "strcasecmp"));
    Compare names = reinterpret_cast<Compare>(dlsym(handle_, "TarvoCompareNames"));
    // Fatal on purpose: the calls below go through these pointers, and a null one would crash the
    // test program instead of failing one test.
    ASSERT_NE(own, nullptr);
    ASSERT_NE(names, nullptr);
    // The C library folds to lower case and would put '_' before the letters.
    EXPECT_GT(own("A_", "AB"), 0);
    // The second characters decide. '_' is 95 and 'B' is 66, so folding to upper case leaves '_'
    // greater and the result positive. Folding to lower case turns 'B' into 98 and makes the
    // result negative.
    EXPECT_GT(names("A_", "AB"), 0);
    // Equality does not depend on the direction of the folding; this only shows that
    // TarvoCompareNames ignores case over a whole name.
    EXPECT_EQ(names("urlfont", "URLFont"), 0);

    // The library's own calls are bound at link time: no relocation lets
    // the host's strcasecmp take their place.
    std::string relocations = RunCommand("readelf -rW '" DOVRA_LIBRARY_PATH "' 2>/dev/null");
    // The next check looks for something that must be absent. Empty text, from a readelf that is
    // not installed or cannot read the file, would satisfy it without proving anything.
    ASSERT_FALSE(relocations.empty());
    // The name has to follow white space and be followed by "@", white space or the end of the
    // text. So "strcasecmp@GLIBC" and a bare "strcasecmp" are found, while "strncasecmp" and
    // "strcasecmp_l" are not.
    EXPECT_FALSE(std::regex_search(relocations, std::regex(R"(\sstrcasecmp(@|\s|$))")))
        << "strcasecmp is resolved at run time";
}

// Compares the exported names with kExportedNames in both directions. Names added by the toolchain
// are filtered out first; what remains must be in the list, and each listed name must be among
// what remains. The mangled names are then tried through the loader.
TEST_F(LibraryTest, ExportsExactlyItsInterfaces) {
    if (delegated_) return;
    // Compiled once ahead of the loop, since each symbol is tried against each pattern and
    // building a regex is slow beside matching one.
    std::vector<std::regex> toolchain;
    for (const char* pattern : kLinkerNames) toolchain.emplace_back(pattern);
#ifdef DOVRA_ASAN
    // Added only in a sanitizer build. Elsewhere a symbol with such a name is reported as
    // unexpected like any other.
    for (const char* pattern : kSanitizerNames) toolchain.emplace_back(pattern);
#endif

    // Read from the file on disk by nm, not from the loaded copy, because the loader offers
    // lookups by name but no list of names.
    std::vector<ExportedSymbol> symbols = ExportedSymbols(DOVRA_LIBRARY_PATH);
    // With no symbols at all each interface would be reported as missing; stopping here names the
    // real cause instead.
    ASSERT_FALSE(symbols.empty()) << "nm gave no symbols";
    // Sets make the comparison independent of order and of repeats: a constructor exported in two
    // variants demangles to one text and needs one entry in the list.
    std::set<std::string> expected(std::begin(kExportedNames), std::end(kExportedNames));
    std::set<std::string> exported, unexpected;
    for (const ExportedSymbol& symbol : symbols) {
        // Weak instances of standard library templates: the C++ runtime's
        // names, merged with the host's copies; which ones appear depends
        // on the compiler.
        bool weak = symbol.type == 'W' || symbol.type == 'V' || symbol.type == 'u';
        // Both conditions are needed. A weak symbol without "std::" in its name, such as an inline
        // function of the library itself, still has to be listed, and so does a strong symbol that
        // mentions "std::" in its parameters.
        if (weak && symbol.name.find("std::") != std::string::npos) continue;
        // The patterns describe names without parameters, so they are tried on the short form. The
        // sets below take the full form, which keeps overloads apart and makes a changed parameter
        // type show up.
        std::string base = BaseName(symbol.name);
        bool made = false;
        // regex_match wants the whole name to fit, so the pattern "_end" excuses "_end" but not a
        // longer name that merely begins with it.
        for (const std::regex& names : toolchain) made = made || std::regex_match(base, names);
        if (made) continue;
        // Unexpected names go in as well; the set is used only to look up the listed ones, so they
        // do not disturb the second comparison.
        exported.insert(symbol.name);
        // The entry starts with nm's type letter, as in "T Name(int)", which tells whoever reads
        // the failure whether the name is code, data or a weak copy.
        if (!expected.count(symbol.name)) unexpected.insert(std::string(1, symbol.type) + " " + symbol.name);
    }
    // The names are gathered into one text so that a single run shows them all, and in sorted
    // order because they come from a set.
    std::string list;
    for (const std::string& name : unexpected) list += "  " + name + "\n";
    EXPECT_TRUE(unexpected.empty()) << "names exported that are not interfaces:\n" << list;
    // The same string now collects the opposite case, so the names already reported must go first.
    list.clear();
    for (const std::string& name : expected)
        if (!exported.count(name)) list += "  " + name + "\n";
    // A changed signature shows up in both reports: the new form as unexpected above, and the old
    // form as not exported here.
    EXPECT_TRUE(list.empty()) << "interfaces not exported:\n" << list;

    // dlsym knows only the raw symbol names, so C++ functions are asked for in mangled form: in
    // "_Z9CloseNotejj" the 9 is the length of the name and each j an unsigned int. C1 is the
    // constructor of a complete object, the variant a host calls to create one; the demangled list
    // above cannot tell it from the other variants.
    for (const char* name : {"TarvoAllocate", "TarvoDeallocateAndFreeAll", "strcasecmp", "Version",
                             "_ZN13LSXLsiSessionC1Ev", "_ZN11TarvoRTItemC1EP13LSXLsiSession",
                             "_Z6OpenDBP13LSXLsiSessionPKcS2_Pj", "_Z9CloseNotejj", "MainEntryPoint",
                             "EMHandlerProc", "CleanUp"})
        EXPECT_NE(dlsym(handle_, name), nullptr) << name;
    // Null here means that neither the library nor anything it depends on offers the name to the
    // loader. The message names the symbol, since the loop's expectation looks the same for each
    // of them.
    for (const char* name : {"temp_directory", "compiledVersion", "debug_level", "version_string_brief", "debug",
                             "force_rc", "gSession_", "GlobalCtx_"})
        EXPECT_EQ(dlsym(handle_, name), nullptr) << name << " must stay internal";
}

// Needs no LibraryTest fixture: both files are examined from outside by a command, and nothing is
// loaded a second time, so the sanitizer rerun is not needed either.
TEST(Libraries, AreThirtyTwoBitIntelSharedObjects) {
    Dl_info info{};
    // dladdr answers with the file of the loaded object that holds the given address, which finds
    // the library providing OSMemAlloc without a path fixed in the test. Unlike many C calls it
    // returns 0 for failure.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&OSMemAlloc), &info), 0);
    // Fatal because the next line builds a std::string from this pointer, which is undefined for
    // null.
    ASSERT_NE(info.dli_fname, nullptr);
    for (std::string library : {std::string(DOVRA_LIBRARY_PATH), std::string(info.dli_fname)}) {
        // -L makes the command describe the file behind a symbolic link; shared libraries are
        // often installed under linked names, and without it the answer would describe only the
        // link.
        std::string description = RunCommand("file -L '" + library + "'");
        // Rests on the exact wording of the file command: word size, byte order, kind and
        // processor must appear in this order. The failure message carries the full description,
        // which shows whether the library or the wording differs.
        EXPECT_NE(description.find("ELF 32-bit LSB shared object, Intel 80386"), std::string::npos)
            << library << ": " << description;
    }
}

}  // namespace
