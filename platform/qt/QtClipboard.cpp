/*
 * Connects the program's clipboard interface to Qt's system clipboard. Named formats are stored as
 * raw bytes under the MIME type MimeTypeOf builds, text goes through Qt's text accessors, and
 * pictures are read as a QImage and copied into a TBitmap. Each call reads the clipboard's current
 * QMimeData again, so a QGuiApplication must exist for every call.
 */
#include "platform/qt/QtClipboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QString>

namespace {

// Null when the clipboard holds nothing, which is why each caller checks it before use.
const QMimeData* Current() {
    return QGuiApplication::clipboard()->mimeData();
}

QString Mime(const std::string& format) {
    return QString::fromStdString(TQtClipboard::MimeTypeOf(format));
}

} // namespace

// A format "X" travels as application/x-qt-windows-mime;value="X". HasFormat, GetFormat and
// SetFormat all build the type here, so reading and writing always agree.
std::string TQtClipboard::MimeTypeOf(const std::string& format) {
    return "application/x-qt-windows-mime;value=\"" + format + "\"";
}

bool TQtClipboard::HasFormat(const std::string& format) {
    const QMimeData* data = Current();
    return data && data->hasFormat(Mime(format));
}

// Leaves data untouched and returns false when the format is absent. Otherwise it copies every
// byte, embedded zeros included, because the length comes from the QByteArray.
bool TQtClipboard::GetFormat(const std::string& format, std::string& data) {
    const QMimeData* mime = Current();
    if (!mime || !mime->hasFormat(Mime(format))) return false;
    QByteArray bytes = mime->data(Mime(format));
    data.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
}

// Replaces the whole clipboard content with this one format, so any text or picture held before is
// gone.
void TQtClipboard::SetFormat(const std::string& format, const std::string& data) {
    auto* mime = new QMimeData;
    mime->setData(Mime(format), QByteArray(data.data(), static_cast<qsizetype>(data.size())));
    QGuiApplication::clipboard()->setMimeData(mime); // the clipboard takes it
}

bool TQtClipboard::HasText() {
    const QMimeData* data = Current();
    return data && data->hasText();
}

std::string TQtClipboard::GetText() {
    return QGuiApplication::clipboard()->text().toStdString();
}

void TQtClipboard::SetText(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

bool TQtClipboard::HasPicture() {
    const QMimeData* data = Current();
    return data && data->hasImage();
}

// Null when there is no image, it is null, or either side exceeds kMaxBitmapDimension, which
// bounds the allocation below.
std::unique_ptr<TBitmap> TQtClipboard::GetPicture() {
    const QMimeData* data = Current();
    if (!data || !data->hasImage()) return nullptr;
    QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull() || image.width() > kMaxBitmapDimension ||
        image.height() > kMaxBitmapDimension)
        return nullptr;
    // Another program's picture arrives with whatever alpha it had; the document keeps opaque
    // pixels, as a pasted bitmap has no transparency of its own.
    image = image.convertToFormat(QImage::Format_RGB32);
    auto bitmap = std::make_unique<TBitmap>(image.width(), image.height());
    // After conversion to RGB32 each scan line is width 32-bit words, the same layout as a TBitmap
    // row, so rows are copied word for word.
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        std::copy(line, line + image.width(), bitmap->ScanLine(y));
    }
    return bitmap;
}
