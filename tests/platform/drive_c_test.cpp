// Drive C: c:\ paths mapped into its folder, and found there as a Windows
// drive would find them, without regard to case.
#include <gtest/gtest.h>

#include <string>

#include "platform/drive_c.h"
#include "support/files.h"

namespace {

TEST(DriveC, APathIsFoundInItsFolderWithoutRegardToCase) {
    testing_support::TempFolder folder("tavrin-drive-c");
    folder.write("Drive/vurovi/DWGLIB/tree.dxf", "");
    folder.write("Drive/vurovi/DWGLIB/Tree.DXF", "");
    folder.write("Drive/vurovi/DWGLIB/mh.dxf", "");
    folder.write("Drive/vurovi/DWGLIB/MH.dxf", "");
    folder.write("Drive/Vurovi.txt", "");
    const std::string root = folder / "Drive";
    testing_support::DriveC drive_c(root);
    struct Case {
        std::string path;
        std::string mapped;
    };
    const Case cases[] = {
        {"c:\\vurovi\\DWGLIB\\tree.dxf", root + "/vurovi/DWGLIB/tree.dxf"},  // as spelled
        {"C:\\VUROVI\\dwglib\\TREE.dxf", root + "/vurovi/DWGLIB/Tree.DXF"},  // of two, the first in byte order
        {"c:\\vurovi\\dwglib\\mh.dxf", root + "/vurovi/DWGLIB/mh.dxf"},      // a name as spelled is taken first
        {"c:/vurovi/dwglib//Mh.Dxf", root + "/vurovi/DWGLIB/MH.dxf"},
        // A new file goes into the folder found; a missing folder leaves the
        // path as spelled, for the message that names it.
        {"c:\\vurovi\\dwglib\\new.asc", root + "/vurovi/DWGLIB/new.asc"},
        {"c:\\vurovi\\gone\\tree.dxf", root + "/vurovi/gone/tree.dxf"},
        {"c:vurovi.TXT", root + "/Vurovi.txt"},
        // Paths off drive C are used as they stand, whatever is there.
        {"d:\\vurovi\\dwglib\\tree.dxf", "d:\\vurovi\\dwglib\\tree.dxf"},
        {root + "/VUROVI/dwglib/tree.dxf", root + "/VUROVI/dwglib/tree.dxf"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::drive_c_path(c.path), c.mapped) << c.path;
}

TEST(DriveC, TheFolderOfDriveCIsTakenAsItStands) {
    testing_support::TempFolder folder("tavrin-drive-c");
    folder.write("drive/x.dxf", "");
    testing_support::DriveC drive_c(folder / "DRIVE");
    EXPECT_EQ(platform::drive_c_path("c:\\x.dxf"), folder / "DRIVE/x.dxf");
    testing_support::DriveC unset;
    EXPECT_EQ(platform::drive_c_path("c:\\x.dxf"), "./x.dxf");
}

}  // namespace
