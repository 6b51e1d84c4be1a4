// HEIC photos decoded for previews and thumbnails; damaged, false and oversized ones refused.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../app/app_test_support.h"
#include "browser/pages/backup_file_preview.h"
#include "generated_images.h"
#include "heic_image.h"
#include "platform/heif_image.h"
#include "test_support.h"
#include "ui/chat_picture_loader.h"
#include "ui/picture_decode.h"

namespace nimbara::test {
namespace {

namespace fs = std::filesystem;

QImage filled(QColor colour, QSize size = QSize(64, 48)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A red 64 x 48 photo holding a green thumbnail of 32 x 24, so what was decoded shows.
const std::string& redHeic() {
    static const std::string bytes = simdev::encodeHeic(filled(Qt::red), 32, filled(Qt::green));
    return bytes;
}

constexpr std::int64_t kLimit = ui::kMaxChatPicturePixels;

QImage decodeBytes(const std::string& bytes, QSize box, std::int64_t maxPixels = kLimit) {
    QBuffer buffer;
    buffer.setData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    buffer.open(QIODevice::ReadOnly);
    return ui::decodePicture(buffer, box, maxPixels);
}

// The photo with every declared size (each "ispe" box) made `size`, its picture left alone.
std::string declaring(std::string bytes, std::uint16_t width, std::uint16_t height) {
    const char size[8] = {0, 0, char(width >> 8),  char(width & 0xff),
                          0, 0, char(height >> 8), char(height & 0xff)};
    for (std::size_t at = bytes.find("ispe"); at != std::string::npos;
         at = bytes.find("ispe", at + 4)) {
        bytes.replace(at + 8, 8, std::string(size, 8));
    }
    return bytes;
}

// The colour in the middle of the picture, within what the encoding loses.
bool middleIs(const QImage& image, QColor colour) {
    const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
    return std::abs(middle.red() - colour.red()) < 48 &&
           std::abs(middle.green() - colour.green()) < 48 &&
           std::abs(middle.blue() - colour.blue()) < 48;
}

class HeifPictureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApplication();
        if (!simdev::canEncodeHeic()) {
            GTEST_SKIP() << "this libheif has no HEVC encoder to make the test photos";
        }
        ASSERT_FALSE(redHeic().empty());
    }
    QString file(const std::string& name, const std::string& bytes) const {
        writeText(dir / name, bytes);
        return QString::fromStdString((dir / name).string());
    }
    TempDir dir;
};

TEST_F(HeifPictureTest, APhotoIsDecodedAtTheSizeAskedFor) {
    const std::string heic = redHeic();
    // A thumbnail not turned as its photo is: square, where the photo is wider than high.
    const std::string square =
        simdev::encodeHeic(filled(Qt::red), 40, filled(Qt::green, QSize(64, 64)));
    struct Row {
        const char* what;
        const std::string& bytes;
        QSize box;
        std::int64_t maxPixels;
        QSize size;
        QColor colour;
    };
    const Row rows[] = {
        {"never enlarged", heic, {200, 200}, kLimit, {64, 48}, Qt::red},
        {"its thumbnail when that is large enough", heic, {32, 32}, kLimit, {32, 24}, Qt::green},
        {"the photo when the thumbnail is too small", heic, {48, 48}, kLimit, {48, 36}, Qt::red},
        {"never a thumbnail of another shape", square, {40, 40}, kLimit, {40, 30}, Qt::red},
        {"as many pixels as allowed", heic, {64, 64}, 64 * 48, {64, 48}, Qt::red},
    };
    for (const Row& row : rows) {
        const QImage image = decodeBytes(row.bytes, row.box, row.maxPixels);
        EXPECT_EQ(image.size(), row.size) << row.what;
        EXPECT_TRUE(middleIs(image, row.colour)) << row.what;
    }
    // The files of a device's photo or a message's attachment, and a backup's stored file.
    EXPECT_TRUE(
        middleIs(ui::decodeChatPictureFile(file("IMG_0001.HEIC", heic), {100, 100}), Qt::red));
    EXPECT_EQ(ui::decodeChatPictureFile(file("IMG_0002.heic", simdev::makePhotoJpeg(64, 48, 2)),
                                        {100, 100})
                  .size(),
              QSize(64, 48));
    const std::string key = "ab" + std::string(38, 'c');
    fs::create_directories(dir / "backup" / "ab");
    file("backup/ab/" + key, heic);
    EXPECT_TRUE(middleIs(browser::decodeStoredPicture({QString::fromStdString(dir / "backup"),
                                                       QString::fromStdString("ab/" + key)}),
                         Qt::red));
}

TEST_F(HeifPictureTest, DamagedFalseAndOversizedFilesGiveNoPicture) {
    const std::string heic = redHeic();
    std::string noMeta = heic;
    noMeta.replace(noMeta.find("meta"), 4, "xeta");
    std::string padded = heic;
    padded.resize(static_cast<std::size_t>(ui::kMaxPictureFileBytes) + 1, '\0');
    const std::string text = "not a photo at all, only some text";
    struct Row {
        const char* what;
        std::string bytes;
        std::int64_t maxPixels;
    };
    const Row rows[] = {
        {"cut in half", heic.substr(0, heic.size() / 2), kLimit},
        {"missing its last bytes", heic.substr(0, heic.size() - 64), kLimit},
        {"only its file type", heic.substr(0, 32), kLimit},
        {"no item box", noMeta, kLimit},
        {"a declared size past the limit", declaring(heic, 20000, 20000), kLimit},
        {"one pixel more than allowed", heic, 64 * 48 - 1},
        {"more pixels than declared and allowed", declaring(heic, 16, 12), 500},
        {"a file past the size limit", padded, kLimit},
        {"no picture at all", text, kLimit},
    };
    for (const Row& row : rows) {
        EXPECT_TRUE(decodeBytes(row.bytes, QSize(200, 200), row.maxPixels).isNull()) << row.what;
    }
    EXPECT_TRUE(ui::decodeChatPictureFile(file("IMG_0003.HEIC", text), {200, 200}).isNull());
}

}  // namespace
}  // namespace nimbara::test
