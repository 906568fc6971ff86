// purgeval: the window First on the practice's data.

#include "app/Backups.h"
#include "app/First.h"
#include "job/StartUp.h"
#include "workstation/WindowsPath.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Purgeval"));
    purgeval::installFrenchTranslation(app);

    purgeval::data::Engine engine(purgeval::data::winePrefix());
    std::optional<purgeval::Folders> folders;
    try {
        folders = purgeval::startUp(engine);
    } catch (const std::exception &error) {
        QMessageBox::warning(
            nullptr, QStringLiteral("Purgeval - erreur"), QString::fromStdString(error.what()));
        return 4;
    }
    if (!folders)
        return 0; // no base folder: the program ends before the window is shown
    // A restore cut short (a kill, a power cut) is finished or undone before the window opens.
    try {
        for (const std::string &sentence : purgeval::recoverRestores(engine, *folders))
            QMessageBox::information(
                nullptr, QStringLiteral("Purgeval"), QString::fromStdString(sentence));
    } catch (const std::exception &error) {
        QMessageBox::warning(
            nullptr, QStringLiteral("Purgeval - erreur"), QString::fromStdString(error.what()));
        return 4;
    }

    purgeval::First window(engine, *folders);
    window.show();
    return app.exec();
}
