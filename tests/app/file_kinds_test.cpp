// The media-kind extension tables and path extensions.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "backup/manifest_media.h"
#include "backup/message_reader.h"
#include "cleanup/app_clean_scan_walk.h"
#include "cleanup/camera_roll.h"
#include "cleanup/large_file_scan.h"
#include "cleanup/quick_scan_engine.h"
#include "privacy/privacy_backup.h"
#include "ui/core/text_utilities.h"

namespace nimbara::shell {
namespace {

TEST(FileKinds, TablesHoldTheirEntriesInOrder) {
    ASSERT_EQ(imageTypeTable().size(), 140u);
    ASSERT_EQ(videoTypeTable().size(), 55u);
    ASSERT_EQ(audioTypeTable().size(), 40u);
    EXPECT_STREQ(imageTypeTable().front(), "3DM");
    // The photos of today's phones come after the older kinds, which keep their positions.
    EXPECT_STREQ(imageTypeTable()[137], "XPS");
    EXPECT_STREQ(imageTypeTable()[138], "HEIC");
    EXPECT_STREQ(imageTypeTable()[139], "HEIF");
    EXPECT_STREQ(videoTypeTable().front(), "3G2");
    EXPECT_STREQ(videoTypeTable().back(), "YUV");
    EXPECT_STREQ(audioTypeTable().front(), "AMR");
    EXPECT_STREQ(audioTypeTable().back(), "PTF");
}

TEST(FileKinds, EveryEntryIsFoundAtItsFirstPosition) {
    struct Table {
        std::span<const char* const> entries;
        int (*lookUp)(const char*);
    };
    const Table tables[] = {{imageTypeTable(), GetImageType},
                            {videoTypeTable(), GetViedoType},
                            {audioTypeTable(), GetAudioType}};
    int repeated = 0;
    for (const Table& table : tables) {
        std::set<std::string> seen;
        for (std::size_t i = 0; i < table.entries.size(); ++i) {
            const char* entry = table.entries[i];
            ASSERT_GT(std::strlen(entry), 0u);
            for (const char* c = entry; *c != '\0'; ++c) {
                EXPECT_FALSE(*c >= 'a' && *c <= 'z') << entry;
            }
            if (!seen.insert(entry).second) {
                ++repeated;
                EXPECT_LT(table.lookUp(entry), static_cast<int>(i)) << entry;
            } else {
                EXPECT_EQ(table.lookUp(entry), static_cast<int>(i)) << entry;
            }
        }
    }
    // "CDR" and "DCR" stand twice in the image table.
    EXPECT_EQ(repeated, 2);
    EXPECT_EQ(GetImageType("CDR"), 14);
}

TEST(FileKinds, LookUpIgnoresCase) {
    EXPECT_EQ(GetImageType("jpg"), GetImageType("JPG"));
    EXPECT_GE(GetImageType("jpg"), 0);
    EXPECT_STREQ(imageTypeTable()[GetImageType("jPeG")], "JPEG");
    EXPECT_EQ(GetImageType("3dm"), 0);
    EXPECT_GE(GetViedoType("Mov"), 0);
    EXPECT_EQ(GetAudioType("amr"), 0);
    EXPECT_GE(GetViedoType("dvr-ms"), 0);
    EXPECT_EQ(GetImageType(QString("Png")), GetImageType("PNG"));
    EXPECT_EQ(GetAudioType(QString("m4a")), GetAudioType("M4A"));
}

TEST(FileKinds, UnknownAndMissingExtensionsAreNoKind) {
    EXPECT_EQ(GetImageType("txt"), -1);
    EXPECT_EQ(GetImageType(static_cast<const char*>(nullptr)), -1);
    EXPECT_EQ(GetViedoType(static_cast<const char*>(nullptr)), -1);
    EXPECT_EQ(GetAudioType(static_cast<const char*>(nullptr)), -1);
    EXPECT_EQ(GetImageType(QString()), -1);
    EXPECT_EQ(GetImageType(""), -1);
    EXPECT_EQ(GetImageType("JPG "), -1);
    EXPECT_EQ(GetImageType(".jpg"), -1);
    EXPECT_EQ(GetAudioType("MP4"), -1);
    EXPECT_EQ(GetViedoType("MP3"), -1);
    // Non-ASCII letters are not folded onto ASCII ones.
    EXPECT_EQ(GetImageType("\xC3\x8C"
                           "CO"),
              -1);
}

// Every place that tells a photo by its name takes HEIC and HEIF photos, in any case.
TEST(FileKinds, HeicAndHeifArePhotosWhereverANameDecides) {
    struct Row {
        const char* name;
        bool photo;
        bool advised;  // the large-file advice's endings are all upper or all lower case
        bool edit;     // an edit's picture: lower-case endings only
    };
    const Row rows[] = {
        {"IMG_0001.HEIC", true, true, false},  {"IMG_0001.heic", true, true, true},
        {"IMG_0002.HEIF", true, true, false},  {"IMG_0002.heif", true, true, true},
        {"IMG_0003.Heic", true, false, false}, {"IMG_0004.JPG", true, true, false},
        {"IMG_0005.hif", false, false, false}, {"IMG_0006.heics", false, false, false},
        {"IMG_0007.MOV", false, true, false},
    };
    const QString photoAdvice = QStringLiteral(
        "This is the photo or video in Camera & Photos, please export it to your computer before "
        "removal as it's unrecoverable.");
    for (const Row& row : rows) {
        const std::string name = row.name;
        const std::string extension = name.substr(name.rfind('.') + 1);
        const std::string inCameraRoll = "Media/DCIM/100APPLE/" + name;
        backup::BackupEntry entry;
        entry.domain = "CameraRollDomain";
        entry.relativePath = inCameraRoll;
        entry.storedKnown = entry.stored = true;
        entry.storedSize = 10;
        EXPECT_EQ(GetImageType(extension.c_str()) >= 0, row.photo) << name;
        EXPECT_EQ(backup::mediaKindOf(inCameraRoll) == backup::MediaKind::Image, row.photo) << name;
        EXPECT_EQ(backup::messageAttachType(QString::fromStdString(
                      "~/Library/SMS/Attachments/0a/10/" + name)) == QLatin1String("Image"),
                  row.photo)
            << name;
        EXPECT_EQ(privacy::classifyBackupEntry(entry) == privacy::FileItemKind::Photo, row.photo)
            << name;
        EXPECT_EQ(cleanup::documentFileType(extension.c_str()) >= 0, row.photo || row.advised)
            << name;
        EXPECT_EQ(cleanup::cameraItemTypeForName(name) == cleanup::kCameraItemImage, row.photo)
            << name;
        EXPECT_EQ(cleanup::largeFileAdvice(QString::fromStdString("/DCIM/100APPLE/" + name)) ==
                      photoAdvice,
                  row.advised)
            << name;
        EXPECT_EQ(isEditedPictureName(name), row.edit) << name;
    }
}

TEST(PathSuffix, TakesTheTextAfterTheLastDotOfTheName) {
    EXPECT_EQ(getSuffix("/x/y.jpeg"), "jpeg");
    EXPECT_EQ(getSuffix("archive.tar.gz"), "gz");
    EXPECT_EQ(getSuffix("/a/file."), "");
    EXPECT_EQ(getSuffix("/a.b/c"), std::nullopt);
    EXPECT_EQ(getSuffix("/a/b/noext"), std::nullopt);
    EXPECT_EQ(getSuffix(nullptr), std::nullopt);
}

TEST(PathSuffix, RefusesExtensionsOfTwentyCharactersOrMore) {
    const std::string nineteen(19, 'x');
    const std::string twenty(20, 'x');
    EXPECT_EQ(getSuffix(("/a/b." + nineteen).c_str()), nineteen);
    EXPECT_EQ(getSuffix(("/a/b." + twenty).c_str()), std::nullopt);
}

}  // namespace
}  // namespace nimbara::shell
