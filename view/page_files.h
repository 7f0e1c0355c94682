// The files of the page, built into the program from view/page/ (embed_page.cmake), so that
// it needs nothing beside it and nothing from the network.
#ifndef VIEW_PAGE_FILES_H
#define VIEW_PAGE_FILES_H

#include <cstddef>

namespace view {

struct PageFile {
  const char* path;  // as a request names it: "/", "/view.js"
  const char* type;  // its Content-Type
  const unsigned char* bytes;
  std::size_t size;
};

extern const PageFile kPageFiles[];
extern const std::size_t kPageFileCount;

}  // namespace view

#endif
