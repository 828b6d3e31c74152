/*
 * Checks the table that GetFilterTable returns: its names decoded from code page 932, its counts
 * of tracks and checks, their defaults and ranges, and which callback slots are filled. The
 * fixture test then drives the plugin through a host session and requires the same table at the
 * same address with unchanged bytes and track defaults.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin_fixture.h"
#include "sim/cp932.h"

namespace {

using sim::from_cp932;

TEST(Descriptor, TextsDecodeFromShiftJis)
{
    const FILTER_DLL* d = GetFilterTable();
    EXPECT_EQ(from_cp932(d->name), "べーるぱっち for AviUtl Plugin <ビデオ>");
    const std::string info = from_cp932(d->information);
    const std::string prefix = "べーるぱっち for AviUtl Plugin <ビデオ> (VLPT-V) version 0.01 by ";
    EXPECT_EQ(info.substr(0, prefix.size()), prefix);
    // Text must follow the prefix's final "by ".
    EXPECT_GT(info.size(), prefix.size()) << "the author's credit is missing";

    const std::vector<std::string> tracks = {"x", "y", "width", "height", "小領域", "ぼかし度"};
    const std::vector<std::string> checks = {"write",    "auto-write",   "auto-read", "プレビュー",
                                             "領域表示", "フィルタ有効", "代表値",    "ぼかし",
                                             "黒塗り",   "反転"};
    // ASSERT stops the test before the loops below index 6 track names and 10 check names of a
    // table that might be shorter.
    ASSERT_EQ(d->track_n, 6);
    ASSERT_EQ(d->check_n, 10);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(from_cp932(d->track_name[i]), tracks[i]) << "track " << i;
    }
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(from_cp932(d->check_name[i]), checks[i]) << "check " << i;
    }
}

TEST(Descriptor, FlagsControlsAndCallbacks)
{
    const FILTER_DLL* d = GetFilterTable();
    EXPECT_EQ(d->flag, 0x30040000);
    EXPECT_EQ(d->x, 200);
    EXPECT_EQ(d->y, 200);
    // The three vectors are index-aligned with the tracks: width, for example, defaults to 20
    // within 10..300.
    const std::vector<int> def = {0, 0, 20, 50, 8, 1}, lo = {0, 0, 10, 10, 2, 1},
                           hi = {640, 480, 300, 300, 16, 10};
    EXPECT_EQ(std::vector<int>(d->track_default, d->track_default + 6), def);
    EXPECT_EQ(std::vector<int>(d->track_s, d->track_s + 6), lo);
    EXPECT_EQ(std::vector<int>(d->track_e, d->track_e + 6), hi);
    EXPECT_EQ(std::vector<int>(d->check_default, d->check_default + 10),
              (std::vector<int>{0, 1, 1, 1, 1, 1, 0, 0, 0, 0}));
    // Only the frame callback and the window procedure are filled in.
    EXPECT_NE(d->func_proc, nullptr);
    EXPECT_NE(d->func_WndProc, nullptr);
    // The host takes every other slot as absent.
    EXPECT_EQ(d->func_init, nullptr);
    EXPECT_EQ(d->func_exit, nullptr);
    EXPECT_EQ(d->func_update, nullptr);
    EXPECT_EQ(d->func_save_start, nullptr);
    EXPECT_EQ(d->func_save_end, nullptr);
    EXPECT_EQ(d->track, nullptr);
    EXPECT_EQ(d->check, nullptr);
    EXPECT_EQ(d->exfunc, nullptr);
    EXPECT_EQ(d->ex_data_ptr, nullptr);
    EXPECT_EQ(d->ex_data_size, 0);
    EXPECT_EQ(d->func_is_saveframe, nullptr);
    EXPECT_EQ(d->func_project_load, nullptr);
    EXPECT_EQ(d->func_project_save, nullptr);
    EXPECT_EQ(d->func_modify_title, nullptr);
    EXPECT_EQ(d->dll_path, nullptr);
}

// Adds nothing to PluginTest; it only names the fixture that provides open().
class DescriptorUse : public test::PluginTest {};

TEST_F(DescriptorUse, SameAddressAndContentAfterCallbacks)
{
    FILTER_DLL* first = GetFilterTable();
    // A raw byte copy of the table. The memcmp below then catches a change to any field, pointers
    // included.
    std::vector<unsigned char> before(reinterpret_cast<unsigned char*>(first),
                                      reinterpret_cast<unsigned char*>(first) + sizeof(FILTER_DLL));
    // The defaults are copied separately because the memcmp compares only the track_default
    // pointer, not the ints it points to.
    std::vector<int> tracks_before(first->track_default, first->track_default + 6);

    sim::Host& h = open();
    h.show();
    // Each key goes down in order. Shift stays held until key_up, so D, Space and the arrow keys
    // arrive while it is down.
    for (int vk : {int{'F'}, VK_SHIFT, int{'D'}, VK_SPACE, VK_RIGHT, VK_LEFT}) {
        h.key_down(vk);
    }
    h.key_up(VK_SHIFT);
    h.show();

    // Repeated calls must return the same table, not a new one.
    EXPECT_EQ(GetFilterTable(), first);
    EXPECT_EQ(std::memcmp(first, before.data(), before.size()), 0);
    EXPECT_EQ(std::vector<int>(first->track_default, first->track_default + 6), tracks_before);
}

} // namespace
