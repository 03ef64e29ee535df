#include "app/ui/Browser.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <typeinfo>
#include <unistd.h>

#include "platform/Exception.h"
#include "platform/qt/QtFonts.h"
#include "resources/ResourceStrings.h"

namespace {

TBrowser* gInstance = nullptr;

// The client size the window is laid out at before Open gives it its size on the screen.
constexpr int kDesignWidth = 520;
constexpr int kDesignHeight = 403;

std::string ClassName(const std::exception& e) {
    const char* mangled = typeid(e).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? demangled.get() : mangled;
}

// An alarm's link as the server wrote it. One without a scheme ("www.example.com/kartta") is
// taken the way a browser's address bar would; one with a scheme must parse as it is, since
// guessing would load some other address than the one written.
QUrl WebAddress(const std::string& text) {
    QString address = QString::fromStdString(text).trimmed();
    if (address.isEmpty()) return {};
    QUrl url(address);
    if (url.isValid() && !url.scheme().isEmpty()) return url;
    if (address.contains(QStringLiteral("://"))) return {};
    return QUrl::fromUserInput(address);
}

} // namespace

TBrowser* TBrowser::Instance() {
    return gInstance;
}

TBrowser* TBrowser::Open() {
    if (gInstance) return gInstance;
    auto* browser = new TBrowser;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QSize s = screen->size();
        browser->resize(s.width() - s.width() / 2, s.height() - s.height() / 5);
    }
    browser->CentreOnScreen();
    return browser;
}

TBrowser::TBrowser()
    : TFormBase(nullptr) {
    gInstance = this;
    // No owner: the window has a taskbar button of its own, and stays above the others so an
    // alarm's page is not lost behind the plan.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setAttribute(Qt::WA_DeleteOnClose, true);
    setWindowTitle(QString::fromUtf8(LoadResString(rsBrowserCaption)));
    setFont(QFont(QString::fromStdString(QtFonts::MapFontFamily("MS Sans Serif")), 8));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FView = new QWebEngineView(this);
    layout->addWidget(FView);
    QObject::connect(FView, &QWebEngineView::loadStarted, this, [this] { FLoading = true; });
    QObject::connect(FView, &QWebEngineView::loadFinished, this, [this] { FLoading = false; });
    // The window floats over the plan: the operator puts it away from the keyboard, as any
    // other window that shows a document.
    for (QKeySequence keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, this);
        QObject::connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
    resize(kDesignWidth, kDesignHeight);
}

TBrowser::~TBrowser() {
    if (gInstance == this) gInstance = nullptr;
}

void TBrowser::Navigate(const std::string& url, const std::string& caption) {
    try {
        setWindowTitle(QString::fromStdString(caption));
        QUrl target = WebAddress(url);
        if (!target.isValid()) throw EConvertError("'" + url + "' is not a valid web address");
        FView->load(target);
        if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
        raise();
    } catch (const std::exception& e) {
        ShowTaskDialog(this, QCoreApplication::applicationName().toStdString(),
                       LoadResString(rsBrowserNavigateError) + std::string("\r\n") + ClassName(e) +
                           "\r\n" + e.what(),
                       kTaskButtonOk, kTaskIconError, "");
    }
}

bool TBrowser::CloseQuery() {
    // A page still loading would go on fetching into a window that is about to go.
    if (FLoading) FView->stop();
    // The window is deleted once the close is through; from now on Open makes a new one
    // rather than hand out this one.
    gInstance = nullptr;
    return true;
}

void PrepareBrowserEnvironment() {
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The web view shares its graphics context with the rest of the program.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
