/*
 * Checks the Qt clipboard adapter from both sides. A panel copies a control through it and a
 * second panel pastes it back, while the test reads and writes the system clipboard directly to
 * see what other programs would exchange. The second test puts a foreign image on the system
 * clipboard and checks the bitmap that comes out.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "QtTestApp.h"
#include "platform/Bitmap.h"
#include "platform/qt/QtClipboard.h"
#include "vekt/VektBase.h"

namespace {

// The clipboard lives in the application object.
QGuiApplication& App() {
    return TestApp();
}

} // namespace

TEST(QtClipboard, ControlsTravelThroughTheSystemClipboard) {
    App();
    TQtClipboard clipboard;
    // Installs the adapter as the clipboard the panels use. The one it replaces is put back at the
    // end.
    IClipboard* previous = SetClipboard(&clipboard);

    TVektPanel source;
    TVektControl* door =
        TVektControl::New<TVektGroup>(&source, source.ActiveLayer(), source.ActiveScheme());
    door->SetName("Door");
    ASSERT_TRUE(source.Select(door));
    ASSERT_TRUE(source.CopyToClipboard());

    // What another program would find under the registered format's name.
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    QByteArray bytes = mime->data(
        QString::fromStdString(TQtClipboard::MimeTypeOf(TVektPanel::ControlsClipboardFormat)));
    // The controls travel as text under that MIME type, so the bytes begin with the serialised
    // group and its name.
    EXPECT_TRUE(bytes.startsWith("clipboard\r\n  object Door: TVektGroup\r\n"));

    TVektPanel target;
    EXPECT_TRUE(target.CanPaste(true));
    ASSERT_TRUE(target.PasteFromClipboard(true));
    ASSERT_EQ(target.ActiveScheme()->Count(), 1);
    EXPECT_EQ(target.ActiveScheme()->Controls(0)->Name(), "Door");

    // Plain text replaces the controls.
    clipboard.SetText("Varasto");
    EXPECT_FALSE(clipboard.HasFormat(TVektPanel::ControlsClipboardFormat));
    EXPECT_TRUE(clipboard.HasText());
    EXPECT_EQ(clipboard.GetText(), "Varasto");
    // A text control could take it (the paste itself is the engine's, tested there).
    EXPECT_FALSE(target.CanPaste(true));
    EXPECT_TRUE(target.CanPaste(false));
    SetClipboard(previous);
}

TEST(QtClipboard, PicturesOfOtherProgramsArriveAsOpaqueBitmaps) {
    App();
    TQtClipboard clipboard;
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(QColor(10, 20, 30, 128));
    image.setPixelColor(2, 1, QColor(200, 100, 50));
    QGuiApplication::clipboard()->setImage(image);
    ASSERT_TRUE(clipboard.HasPicture());
    std::unique_ptr<TBitmap> picture = clipboard.GetPicture();
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->Width(), 3);
    ASSERT_EQ(picture->Height(), 2);
    // Pixel (2,1) was set to 200, 100, 50. C8, 64 and 32 are those values in hex, under an
    // all-ones top byte.
    EXPECT_EQ(picture->ScanLine(1)[2], 0xFFC86432u);
    // The fill had alpha 128, yet the top byte comes back 0xFF: alpha is not carried over.
    EXPECT_EQ(picture->ScanLine(0)[0] >> 24, 0xFFu);

    // Nothing a bitmap could hold is no picture at all.
    QGuiApplication::clipboard()->setImage(
        QImage(kMaxBitmapDimension + 1, 1, QImage::Format_RGB32));
    // The image is one column wider than kMaxBitmapDimension, so GetPicture gives null rather than
    // a bitmap.
    EXPECT_EQ(clipboard.GetPicture(), nullptr);
    QGuiApplication::clipboard()->setText("no picture");
    EXPECT_FALSE(clipboard.HasPicture());
    EXPECT_EQ(clipboard.GetPicture(), nullptr);
}
