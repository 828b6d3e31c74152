# Writes OUT, a C++ file that holds the page's files from DIR as byte arrays, with page_file()
# (tools/edit/page.h) to find them. Run by the build whenever one of them changes:
#   cmake -DDIR=tools/edit/page -DOUT=page_files.cpp -P embed_page.cmake
set(files
    "index.html|/|text/html\\; charset=utf-8"
    "app.js|/app.js|text/javascript\\; charset=utf-8"
    "labels.js|/labels.js|text/javascript\\; charset=utf-8"
    "state.js|/state.js|text/javascript\\; charset=utf-8"
    "requests.js|/requests.js|text/javascript\\; charset=utf-8"
    "pictures.js|/pictures.js|text/javascript\\; charset=utf-8"
    "drawing.js|/drawing.js|text/javascript\\; charset=utf-8"
    "edits.js|/edits.js|text/javascript\\; charset=utf-8"
    "input.js|/input.js|text/javascript\\; charset=utf-8"
    "jobs.js|/jobs.js|text/javascript\\; charset=utf-8"
    "help.js|/help.js|text/javascript\\; charset=utf-8"
    "objects.js|/objects.js|text/javascript\\; charset=utf-8"
    "app.css|/app.css|text/css\\; charset=utf-8")
set(arrays "")
set(entries "")
set(i 0)
foreach(item IN LISTS files)
    string(REPLACE "|" ";" parts "${item}")
    list(GET parts 0 name)
    list(GET parts 1 path)
    list(GET parts 2 type)
    file(READ "${DIR}/${name}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND arrays "const unsigned char file_${i}[] = {${bytes}};\n")
    string(APPEND entries "    {\"${path}\", \"${type}\", view(file_${i}, sizeof file_${i})},\n")
    math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUT}.new" "// Made by tools/edit/embed_page.cmake from tools/edit/page/; not edited by hand.
#include \"tools/edit/page.h\"

namespace tools::edit {
namespace {

std::string_view view(const unsigned char* bytes, unsigned long size)
{
    return std::string_view(reinterpret_cast<const char*>(bytes), size);
}

${arrays}
const PageFile files[] = {
${entries}};

} // namespace

const PageFile* page_file(std::string_view path)
{
    for (const PageFile& f : files) {
        if (f.path == path) {
            return &f;
        }
    }
    return nullptr;
}

} // namespace tools::edit
")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
