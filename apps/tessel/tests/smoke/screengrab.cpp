// Grabs the whole screen of the display the platform connects to into a
// PNG file: screengrab <file.png>. Exits with 0 when the file was written.
// Built with the sanitizers, it takes the application's options and leak
// suppressions: it reads the same fonts on the same display.

#include <tessel_test/sanitizeroptions.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    QTextStream errors(stderr);
    if (arguments.size() != 2) {
        errors << "usage: screengrab <file.png>\n";
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        errors << "no screen\n";
        return 1;
    }
    // Window 0 is the root window: everything on the screen.
    const QPixmap grab = screen->grabWindow(0);
    if (grab.isNull() || !grab.save(arguments.at(1), "PNG")) {
        errors << "could not grab or save the screen\n";
        return 1;
    }
    return 0;
}
