// Loads VLPTV.auf the way the host does and reads its descriptor back by byte offset, checking
// the name, labels, defaults and ranges byte for byte. The expected texts are converted to code
// page 932 here by Windows itself, independently of the plug-in's own bytes.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Failed checks are counted here, and main reports the count and turns it into the exit status.
int failures = 0;

void check(bool ok, const std::string& what)
{
    if (!ok) {
        std::printf("FAIL: %s\n", what.c_str());
        failures++;
    }
}

// Converts in two steps: UTF-8 to UTF-16, then to code page 932. The length of -1 carries the
// terminator through both steps, so bytes ends in a NUL. A failed conversion returns a text that
// no label can match.
std::string to_cp932(const char* utf8)
{
    wchar_t wide[256];
    char bytes[512];
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 256);
    const int m = WideCharToMultiByte(932, 0, wide, n, bytes, sizeof bytes, nullptr, nullptr);
    return m > 0 ? std::string(bytes) : std::string("<no conversion>");
}

// base is the descriptor's address. Every field is read as 4 bytes through memcpy, so pointer
// fields are read as 32-bit, as the loaded DLL lays them out.
const unsigned char* base;
int int_at(int offset)
{
    int v;
    std::memcpy(&v, base + offset, 4);
    return v;
}
template <class T> T pointer_at(int offset)
{
    T v;
    std::memcpy(&v, base + offset, 4);
    return v;
}

void check_ints(int offset, const int* want, int n, const char* what)
{
    // The field at this offset holds a pointer to the array; the array itself is what gets
    // compared.
    const int* got = pointer_at<const int*>(offset);
    for (int i = 0; i < n; i++) {
        check(got[i] == want[i], std::string(what) + "[" + std::to_string(i) + "] is " +
                                     std::to_string(got[i]) + ", not " + std::to_string(want[i]));
    }
}

void check_labels(int offset, const char* const* want, int n, const char* what)
{
    char** got = pointer_at<char**>(offset);
    for (int i = 0; i < n; i++) {
        check(std::string(got[i]) == to_cp932(want[i]),
              std::string(what) + " label " + std::to_string(i) + " differs");
    }
}

} // namespace

int main()
{
    HMODULE dll = LoadLibraryA("VLPTV.auf");
    if (dll == nullptr) {
        std::printf("FAIL: LoadLibrary(VLPTV.auf): error %lu\n", GetLastError());
        return 1;
    }
    // The export is called with the __stdcall convention and no arguments.
    typedef void*(__stdcall * GetFilterTableProc)(void);
    auto get = reinterpret_cast<GetFilterTableProc>(
        reinterpret_cast<void*>(GetProcAddress(dll, "GetFilterTable")));
    if (get == nullptr) {
        std::printf("FAIL: no export GetFilterTable\n");
        return 1;
    }
    base = static_cast<const unsigned char*>(get());
    // A second call must return the same address, showing that the descriptor is one fixed table.
    check(get() == base, "GetFilterTable returns the same address twice");

    check(int_at(0) == 0x30040000, "flag");
    check(int_at(4) == 200 && int_at(8) == 200, "window size");
    check(std::string(pointer_at<char*>(12)) == to_cp932("べーるぱっち for AviUtl Plugin <ビデオ>"),
          "name");
    const std::string info = pointer_at<char*>(84);
    const std::string prefix =
        to_cp932("べーるぱっち for AviUtl Plugin <ビデオ> (VLPT-V) version 0.01 by ");
    // The information text must begin with the expected prefix and continue past it with the
    // author's credit.
    check(info.compare(0, prefix.size(), prefix) == 0 && info.size() > prefix.size(),
          "information with an author's credit");

    check(int_at(16) == 6, "six tracks");
    const char* tracks[] = {"x", "y", "width", "height", "小領域", "ぼかし度"};
    check_labels(20, tracks, 6, "track");
    const int track_default[] = {0, 0, 20, 50, 8, 1};
    const int track_s[] = {0, 0, 10, 10, 2, 1};
    const int track_e[] = {640, 480, 300, 300, 16, 10};
    check_ints(24, track_default, 6, "track_default");
    check_ints(28, track_s, 6, "track_s");
    check_ints(32, track_e, 6, "track_e");

    check(int_at(36) == 10, "ten check boxes");
    const char* checks[] = {"write",        "auto-write", "auto-read", "プレビュー", "領域表示",
                            "フィルタ有効", "代表値",     "ぼかし",    "黒塗り",     "反転"};
    check_labels(40, checks, 10, "check");
    const int check_default[] = {0, 1, 1, 1, 1, 1, 0, 0, 0, 0};
    check_ints(44, check_default, 10, "check_default");

    // Offsets 48 and 64 hold the two callbacks that are set; every other slot listed must be zero.
    check(int_at(48) != 0 && int_at(64) != 0, "func_proc and func_WndProc are set");
    for (int offset : {52,  56,  60,  68,  72,  76,  80,  88,  92,  96,
                       100, 104, 108, 112, 116, 120, 124, 128, 132, 136}) {
        check(int_at(offset) == 0, "slot at offset " + std::to_string(offset) + " is empty");
    }

    // The whole run counts as one test, reported as passed or failed.
    std::printf("%d passed, %d failed\n", failures == 0 ? 1 : 0, failures == 0 ? 0 : 1);
    return failures == 0 ? 0 : 1;
}
