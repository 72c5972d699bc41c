// The skinned controls on the offscreen platform: pictures per state under synthetic mouse
// input, the progress bar's pixels, the translucent window's alpha.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "ui/controls/CProgressCtrlST.h"
#include "ui/controls/CStandardDialog.h"
#include "ui/controls/CTranslucentDialog.h"
#include "ui/controls/CxSkinButton.h"
#include "ui/controls/SkinImages.h"

namespace {

using launcher::ui::CProgressCtrlST;
using launcher::ui::CStandardDialog;
using launcher::ui::CTranslucentDialog;
using launcher::ui::CxSkinButton;
using launcher::ui::SkinPicture;

QImage Filled(QSize size, QColor color) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

QColor PixelAt(QWidget& widget, QPoint point) {
    return widget.grab().toImage().pixelColor(point);
}

// Records the addresses the desktop's URL handler is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    UrlRecorder() {
        QDesktopServices::setUrlHandler("http", this, "Open");
        QDesktopServices::setUrlHandler("https", this, "Open");
    }
    ~UrlRecorder() override {
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("https");
    }
    QList<QUrl> opened;

public Q_SLOTS:
    void Open(const QUrl& url) { opened.append(url); }
};

TEST(SkinButtonTest, ShowsThePictureOfItsStateUnderTheMouse) {
    QWidget window;
    window.resize(200, 100);
    CxSkinButton button(&window);
    button.setGeometry(10, 10, 40, 20);
    button.ApplyPictures(Filled({40, 20}, Qt::red), Filled({40, 20}, Qt::blue),
                         Filled({40, 20}, Qt::green));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicked(&button, &CxSkinButton::clicked);

    EXPECT_EQ(button.CurrentPicture(), SkinPicture::kNormal);
    EXPECT_EQ(PixelAt(button, {5, 5}), QColor(Qt::red));

    QTest::mouseMove(&button, {5, 5});
    QTRY_COMPARE(button.CurrentPicture(), SkinPicture::kOver);
    EXPECT_EQ(PixelAt(button, {5, 5}), QColor(Qt::green));

    QTest::mousePress(&button, Qt::LeftButton, {}, {5, 5});
    EXPECT_EQ(button.CurrentPicture(), SkinPicture::kDown);
    EXPECT_EQ(PixelAt(button, {5, 5}), QColor(Qt::blue));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, {5, 5});
    EXPECT_EQ(clicked.count(), 1);

    QTest::mouseMove(&window, {150, 80});
    QTRY_COMPARE(button.CurrentPicture(), SkinPicture::kNormal);

    button.setEnabled(false);
    EXPECT_EQ(button.CurrentPicture(), SkinPicture::kNormal);
    CxSkinButton bare(&window);
    bare.resize(30, 10);
    EXPECT_EQ(bare.CurrentPicture(), SkinPicture::kFace);
    EXPECT_EQ(PixelAt(bare, {3, 3}), bare.palette().color(QPalette::Button));
}

// Pixels of the mask's key colour lie outside the button: clicks there do nothing.
TEST(SkinButtonTest, MaskShapesTheButton) {
    QWidget window;
    window.resize(100, 100);
    QImage mask = Filled({30, 30}, Qt::black);
    QPainter(&mask).fillRect(0, 0, 10, 30, QColor(0xFF, 0x00, 0xFF));
    CxSkinButton button(&window);
    button.move(10, 10);
    CxSkinButton::Skin skin;
    skin.normal = Filled({50, 50}, Qt::red);
    skin.mask = mask;
    button.ApplySkin(skin);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(button.size(), QSize(30, 30));  // copied 1:1: the mask's size

    QSignalSpy clicked(&button, &CxSkinButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, {5, 15});
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseClick(&button, Qt::LeftButton, {}, {20, 15});
    EXPECT_EQ(clicked.count(), 1);
}

TEST(SkinButtonTest, OpensItsLinkWithAmpersandsWhenPressed) {
    UrlRecorder recorder;
    QWidget window;
    CxSkinButton button(&window);
    button.resize(20, 20);
    button.SetLinkUrl("http://example.test/news?a=1;b=2");
    window.show();
    QTest::mousePress(&button, Qt::LeftButton, {}, {5, 5});
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened[0], QUrl("http://example.test/news?a=1&b=2"));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, {5, 5});
}

TEST(SkinButtonTest, CheckAndRadioKindsKeepTheirState) {
    QWidget window;
    CxSkinButton check(&window, CxSkinButton::Kind::kCheckBox);
    CxSkinButton first(&window, CxSkinButton::Kind::kRadio);
    CxSkinButton second(&window, CxSkinButton::Kind::kRadio);
    for (CxSkinButton* button : {&check, &first, &second}) {
        button->resize(20, 20);
        button->ApplyPictures(Filled({20, 20}, Qt::red), Filled({20, 20}, Qt::blue));
    }
    window.show();
    QTest::mouseClick(&check, Qt::LeftButton, {}, {5, 5});
    EXPECT_TRUE(check.isChecked());
    EXPECT_EQ(check.CurrentPicture(), SkinPicture::kDown);
    QTest::mouseClick(&check, Qt::LeftButton, {}, {5, 5});
    EXPECT_FALSE(check.isChecked());

    QTest::mouseClick(&first, Qt::LeftButton, {}, {5, 5});
    QTest::mouseClick(&second, Qt::LeftButton, {}, {5, 5});
    EXPECT_FALSE(first.isChecked());
    EXPECT_TRUE(second.isChecked());
}

TEST(SkinButtonTest, BlinkAlternatesTheCaptionAndRestoresIt) {
    QWidget window;
    CxSkinButton button(&window);
    button.setText("Play");
    button.SetBlink(true);
    QTRY_COMPARE_WITH_TIMEOUT(button.text(), QString(), 2000);
    QTRY_COMPARE_WITH_TIMEOUT(button.text(), QString("Play"), 2000);
    button.SetBlink(false);
    EXPECT_EQ(button.text(), QString("Play"));
    EXPECT_FALSE(button.IsBlinking());
}

// The update window's bar: 432 by 18 pixels, range 0..1000, a 2 by 14 tile.
TEST(ProgressBarTest, FillsItsShareWithTheTileAndPrintsThePercentage) {
    QWidget window;
    CProgressCtrlST bar(&window);
    bar.setGeometry(0, 0, 432, 18);
    QImage tile(2, 14, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::red);
    tile.setPixelColor(1, 0, Qt::yellow);
    bar.SetBarBitmap(tile);
    bar.SetBackgroundColor(QColor(0x0B, 0x0B, 0x04));
    bar.SetPercentColor(Qt::white);
    bar.ShowPercent(true);
    bar.SetRange(0, 1000);
    bar.SetPos(250);
    window.show();

    EXPECT_EQ(bar.FilledRect(), QRect(1, 1, 107, 16));  // a quarter of the 430 inner pixels
    const QImage image = bar.grab().toImage();
    EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::red));  // tiled from the filled corner
    EXPECT_EQ(image.pixelColor(2, 1), QColor(Qt::yellow));
    EXPECT_EQ(image.pixelColor(100, 10), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(108, 10), QColor(0x0B, 0x0B, 0x04));
    EXPECT_EQ(image.pixelColor(400, 10), QColor(0x0B, 0x0B, 0x04));
    // "25%" lies in the middle, in the percentage colour.
    bool textDrawn = false;
    for (int x = 180; x < 250 && !textDrawn; ++x) {
        for (int y = 2; y < 16 && !textDrawn; ++y) {
            textDrawn = image.pixelColor(x, y) == QColor(Qt::white);
        }
    }
    EXPECT_TRUE(textDrawn);
}

class PictureWindow : public CTranslucentDialog {
public:
    explicit PictureWindow(QImage picture) : CTranslucentDialog(std::move(picture), nullptr) {}
    int initialized = 0;

protected:
    CStandardDialog* MakeControlsDialog() override {
        return new CStandardDialog(QColor(0, 255, 0), this);
    }
    void OnInitLayered() override { ++initialized; }
};

// A picture with a transparent corner and an opaque middle.
QImage RoundedPicture() {
    QImage picture(120, 80, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(20, 40, 80));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRect(0, 0, 120, 80), 20, 20);
    return picture;
}

TEST(TranslucentDialogTest, TakesThePictureWithItsAlpha) {
    PictureWindow window(RoundedPicture());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.size(), QSize(120, 80));
    EXPECT_EQ(window.initialized, 1);
    ASSERT_NE(window.Companion(), nullptr);
    EXPECT_EQ(window.Companion()->geometry(), window.rect());

    const QImage shown = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);
    EXPECT_EQ(shown.pixelColor(60, 40), QColor(20, 40, 80));

    // The companion ends its owner.
    window.Companion()->Accept();
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_FALSE(window.isVisible());
}

TEST(SkinImagesTest, ShapeFromAlphaAndColourKey) {
    const QRegion shape = launcher::ui::OpaqueRegion(RoundedPicture());
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));
    EXPECT_TRUE(shape.contains(QPoint(60, 40)));
    EXPECT_TRUE(shape.contains(QPoint(0, 40)));

    QImage keyed = Filled({4, 1}, Qt::white);
    keyed.setPixelColor(1, 0, QColor(250, 255, 255));
    keyed = launcher::ui::WithColorKey(keyed, 0xFFFFFF);
    EXPECT_EQ(keyed.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(keyed.pixelColor(1, 0), QColor(250, 255, 255));

    // A sprite cut across the picture's edge is transparent outside it.
    const QImage sprite = launcher::ui::CopyBitmapRegion(Filled({10, 10}, Qt::red), 8, 8, 4, 4);
    EXPECT_EQ(sprite.size(), QSize(4, 4));
    EXPECT_EQ(sprite.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(sprite.pixelColor(3, 3).alpha(), 0);
    EXPECT_EQ(launcher::ui::FromColorRef(0x2080FF), QColor(0xFF, 0x80, 0x20));
}

}  // namespace

#include "ControlsTest.moc"
