#include "report_xml.h"

#include <algorithm>
#include <iterator>
#include <rapidxml/rapidxml_print.hpp>

#include "report_text.h"

namespace grade {

namespace {

// What stands for a carriage return until the document is printed, as rapidxml would write
// the "&" of a reference as "&amp;": a byte that xml_safe never lets through itself.
constexpr char kReturn = '\x01';

}  // namespace

XmlDocument::XmlDocument(Kind kind) : kind_(kind) {}

const char* XmlDocument::kept(const std::string& text) {
  std::string safe = kind_ == Kind::kHtml ? html_safe(text) : xml_safe(text);
  if (kind_ == Kind::kXml) std::replace(safe.begin(), safe.end(), '\r', kReturn);
  return document_.allocate_string(safe.c_str(), safe.size() + 1);
}

rapidxml::xml_node<>* XmlDocument::element(rapidxml::xml_node<>* parent, const char* name,
                                           const std::string& text) {
  rapidxml::xml_node<>* node = document_.allocate_node(rapidxml::node_element, name);
  if (!text.empty()) {
    node->append_node(document_.allocate_node(rapidxml::node_data, nullptr, kept(text)));
  }
  parent->append_node(node);
  return node;
}

void XmlDocument::attribute(rapidxml::xml_node<>* node, const char* name,
                            const std::string& value) {
  node->append_attribute(document_.allocate_attribute(name, kept(value)));
}

void XmlDocument::declaration() {
  rapidxml::xml_node<>* node = document_.allocate_node(rapidxml::node_declaration);
  attribute(node, "version", "1.0");
  attribute(node, "encoding", "UTF-8");
  document_.append_node(node);
}

void XmlDocument::doctype(const char* text) {
  document_.append_node(document_.allocate_node(rapidxml::node_doctype, nullptr, text));
}

std::string XmlDocument::text() const {
  std::string printed;
  rapidxml::print(std::back_inserter(printed), document_, 0);
  if (kind_ == Kind::kHtml) return printed;
  std::string out;
  out.reserve(printed.size());
  for (const char c : printed) {
    if (c == kReturn) {
      out += "&#13;";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace grade
