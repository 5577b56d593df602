/*
 * Implements one section of the location database: a time range plus a location file, whose path
 * is the section's href resolved against the index file's folder, and the codec for the index's
 * "section" elements. The file and a point-value set over its points are both made on first need:
 * GetLocationFile loads the file, FileRecord builds the set, and Unload drops both together.
 * FileRecord uses the set to refuse duplicates without leaving a trace on the file.
 * CSectionXmlHandler::Read finds the href and both time texts in one pass over the element's
 * children and throws when any is absent; Write emits begin, end, then include.
 */
#include "location/DatabaseSection.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "location/FilePath.h"
#include "location/TimeText.h"
#include "location/XmlNode.h"

CDatabaseSection::CDatabaseSection(std::string indexPath, std::string href, int32_t begin,
                                   int32_t end)
    : m_indexPath(std::move(indexPath)),
      m_href(std::move(href)),
      m_path(ResolveRelativePath(m_indexPath, m_href)),
      m_begin(begin),
      m_end(end) {
  if (begin > end) throw std::invalid_argument("Invalid Time Range");
}

CDatabaseSection::~CDatabaseSection() = default;

void CDatabaseSection::SetHref(std::string href) {
  // Resolved before href is moved into m_href, so if resolving throws neither m_path nor m_href
  // has changed.
  m_path = ResolveRelativePath(m_indexPath, href);
  m_href = std::move(href);
}

std::string CDatabaseSection::GetFileIdentity() const { return FileIdentity(GetPath()); }

std::string FileIdentity(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    // Device and inode name the file whichever path or link reached it, e.g. "file 2049:131074"
    // for two paths to one file.
    return "file " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  }
  // Lexical normalising makes "a/./b" and "a/b" give the same identity when nothing exists there
  // yet.
  return "path " + std::filesystem::path(path).lexically_normal().string();
}

CLocationFile& CDatabaseSection::GetLocationFile() {
  // kOpenExisting means the file must already exist; if loading throws, m_file stays null and the
  // next call tries again.
  if (!m_file) m_file = LoadLocationFile(GetPath(), XmlOpenMode::kOpenExisting);
  return *m_file;
}

void CDatabaseSection::SaveIfModified() {
  if (m_file) m_file->SaveIfModified();
}

void CDatabaseSection::Unload() noexcept {
  // The set was made from the file, so it is dropped first and never outlives it.
  m_points.reset();
  m_file.reset();
}

void CDatabaseSection::DiscardUnsavedChanges() noexcept {
  if (!m_file || !m_file->IsModified()) return;
  m_file->DiscardChanges();
  // Unloading also drops point keys of the discarded elements; the next use reloads both from
  // disk.
  Unload();
}

bool CDatabaseSection::FileRecord(const CLocationRecord& record) {
  CLocationFile& file = GetLocationFile();
  // Built from the points already in the file, so earlier records count as duplicates too.
  if (!m_points) m_points = std::make_unique<CPointValueSet>(file);
  // Written once, in place; taken back when it is there already.
  const bool wasModified = file.IsModified();
  file.ClearProxyCache();
  const pugi::xml_node element = AppendToDocumentElement(file, record);
  try {
    // The key is taken from the element as written, so comparison uses the stored form of every
    // field.
    const std::string key = PointValueKey(element);
    if (m_points->Contains(key)) {
      file.GetDocumentElement().remove_child(element);
      // A duplicate on a previously clean file must not leave it marked modified, or it would be
      // saved for nothing.
      if (!wasModified) file.DiscardChanges();
      return false;
    }
    m_points->Add(key, element);
  } catch (...) {
    m_points.reset();  // made again from the file when next needed
    throw;
  }
  return true;
}

namespace {

// The first text piece among the element's children, as "name/text()"
// selects it; null when there is none.
const char* FirstTextPiece(pugi::xml_node element) {
  // Walks children until the handle is empty; only pcdata and cdata pieces count, comments and
  // elements are skipped.
  for (pugi::xml_node child = element.first_child(); !IsEmptyHandle(child);
       child = child.next_sibling()) {
    const pugi::xml_node_type type = child.type();
    if (type == pugi::node_pcdata || type == pugi::node_cdata) return child.value();
  }
  return nullptr;
}

// The "href" of a child of a section element that is an "include"; null
// for any other child and for an "include" without one.
pugi::xml_attribute IncludeHref(pugi::xml_node child) {
  // Any non-element child, or an element of another name, gives a null attribute.
  if (child.type() != pugi::node_element || std::strcmp(child.name(), "include") != 0) return {};
  return child.attribute("href");
}

// What "include/@href", "begin/text()" and "end/text()" select in a section
// element, found in one walk over its children: a search reads the entries
// of the index up to the sections it wants.
struct CSectionTexts {
  const char* href = nullptr;
  const char* begin = nullptr;
  const char* end = nullptr;
};

CSectionTexts FindSectionTexts(pugi::xml_node element) {
  CSectionTexts texts;
  for (pugi::xml_node child = element.first_child(); !IsEmptyHandle(child);
       child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const char* name = child.name();
    // Only the first "begin" and first "end" are taken, matching a first-match selection; later
    // ones are ignored.
    if (!texts.begin && std::strcmp(name, "begin") == 0) {
      texts.begin = FirstTextPiece(child);
    } else if (!texts.end && std::strcmp(name, "end") == 0) {
      texts.end = FirstTextPiece(child);
    } else if (!texts.href) {
      const pugi::xml_attribute href = IncludeHref(child);
      if (!IsEmptyHandle(href)) texts.href = href.value();
    }
    // Stops once all three are found, so trailing children are not walked.
    if (texts.href && texts.begin && texts.end) break;
  }
  return texts;
}

const char* Required(const char* text, const char* path) {
  if (!text) throw std::runtime_error(std::string("XML Node Not Found: ") + path);
  return text;
}

}  // namespace

// Unlike FindSectionTexts, returns the attribute handle itself so callers can change the href in
// place.
pugi::xml_attribute SectionHref(pugi::xml_node element) {
  for (pugi::xml_node child = element.first_child(); !IsEmptyHandle(child);
       child = child.next_sibling()) {
    const pugi::xml_attribute href = IncludeHref(child);
    if (!IsEmptyHandle(href)) return href;
  }
  return {};
}

std::shared_ptr<CDatabaseSection> CSectionXmlHandler::Read(const CXmlDocument& document,
                                                           pugi::xml_node element) const {
  const CSectionTexts texts = FindSectionTexts(element);
  // Checked in this order, so a missing href is reported before a missing begin or end.
  std::string href = Required(texts.href, "include/@href");
  const char* beginText = Required(texts.begin, "begin/text()");
  const char* endText = Required(texts.end, "end/text()");
  // End is parsed before begin, so a bad end text is reported first; begin > end is rejected by
  // the constructor.
  const int32_t end = ParseIso8601Time(endText);
  const int32_t begin = ParseIso8601Time(beginText);
  return std::make_shared<CDatabaseSection>(document.path, std::move(href), begin, end);
}

pugi::xml_node CSectionXmlHandler::Write(pugi::xml_node parent,
                                         const CDatabaseSection& section) const {
  pugi::xml_node element = AppendXmlElement(parent, "section");
  CreateTextElement(element, "begin", FormatIso8601Time(section.GetBegin()));
  CreateTextElement(element, "end", FormatIso8601Time(section.GetEnd()));
  pugi::xml_node include = AppendXmlElement(element, "include");
  // pugixml's set_value returns false when it cannot store the text, reported here as an
  // allocation failure.
  if (!include.append_attribute("href").set_value(section.GetHref().c_str())) {
    throw std::bad_alloc();
  }
  return element;
}

const CSectionXmlHandler& GetSectionXmlHandler() {
  // A function-local static is initialised once, even with concurrent first calls.
  static const CSectionXmlHandler handler;
  return handler;
}
