// The page's files, built into the program from tools/edit/page/ (see tools/CMakeLists.txt).
#pragma once

#include <string_view>

namespace tools::edit {

struct PageFile {
    std::string_view path; // "/", "/app.js", ...
    std::string_view type; // its Content-Type
    std::string_view body;
};

// The file served at path; null for any other path.
const PageFile* page_file(std::string_view path);

} // namespace tools::edit
