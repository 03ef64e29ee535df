// Paints the settings window as the console shows it at first start and saves it as a PNG:
// scripts/screenshot-settings runs it under a virtual X server for the documentation.

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>
#include <span>
#include <string>

#include "app/ui/SettingsForm.h"

namespace {

class TNoEffects : public ISettingsEffects {
public:
    bool AutoStartRegistered() const override { return false; }
    void SetAutoStartRegistered(bool) override {}
    void SetCloseCommandEnabled(bool) override {}
    void ShowTrayIcon() override {}
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: settings_screenshot OUT.png\n");
        return 2;
    }
    QApplication app(argc, argv);
    // A settings file of its own: the picture shows the defaults, never the user's values.
    QTemporaryDir config;
    TSettingsStore store((config.path() + "/GuardConsole.conf").toStdString());
    TNoEffects effects;
    TSettings settings(store, effects, [](std::string_view) { return std::span<const uint8_t>(); });
    settings.LoadSettings();

    TSettingsForm form(settings);
    form.UseModernFonts();
    form.show();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 500)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!form.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "settings_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
