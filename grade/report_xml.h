// What the XML reports share: a document built with rapidxml, whose strings it keeps.
#ifndef GRADE_REPORT_XML_H
#define GRADE_REPORT_XML_H

#include <rapidxml/rapidxml.hpp>
#include <string>

namespace grade {

// A document and the calls that add to it, every text made fit for XML 1.0 first, or for
// HTML, which holds to more.
class XmlDocument {
 public:
  enum class Kind { kXml, kHtml };
  explicit XmlDocument(Kind kind);

  rapidxml::xml_node<>* root() { return &document_; }
  // A new element named name under parent, holding text when it is not empty.
  rapidxml::xml_node<>* element(rapidxml::xml_node<>* parent, const char* name,
                                const std::string& text = "");
  // Sets an attribute of node.
  void attribute(rapidxml::xml_node<>* node, const char* name, const std::string& value);
  // Adds the declaration of version 1.0 in UTF-8, or an HTML doctype.
  void declaration();
  void doctype(const char* text);
  // The document as text, indented. In XML a carriage return is written as a reference
  // (&#13;), which every parser reads back as itself, where a raw one would become a newline.
  [[nodiscard]] std::string text() const;

 private:
  const char* kept(const std::string& text);

  Kind kind_;
  rapidxml::xml_document<> document_;
};

}  // namespace grade

#endif
