#include "report_xml.h"

#include <iterator>
#include <rapidxml/rapidxml_print.hpp>

#include "report_text.h"

namespace grade {

XmlDocument::XmlDocument() = default;

const char* XmlDocument::kept(const std::string& text) {
  const std::string safe = xml_safe(text);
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
  std::string out;
  rapidxml::print(std::back_inserter(out), document_, 0);
  return out;
}

}  // namespace grade
