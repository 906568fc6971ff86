// purgeval: the window First on the practice's data.
//
// Exit status as purgeval-batch's where they share a cause: 3 when the path database gives no
// base folder (the program ends before the window shows, as the practice software does, with no
// message box; the reason goes to standard error, which the desktop's journal keeps), 4 when the
// start-up failed (shown in a message box, and on standard error).

#include "app/Backups.h"
#include "app/BatchRunner.h"
#include "app/First.h"
#include "app/WindowTexts.h"
#include "job/StartUp.h"
#include "workstation/WindowsPath.h"

#include <QApplication>
#include <QMessageBox>

#include <iostream>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(
        QString::fromUtf8(purgeval::app::texts::kApplicationName.data(),
            qsizetype(purgeval::app::texts::kApplicationName.size())));
    purgeval::app::installFrenchTranslation(app);

    purgeval::engine::Engine engine(purgeval::workstation::winePrefix());
    std::optional<purgeval::job::Folders> folders;
    try {
        folders = purgeval::job::startUp(engine);
    } catch (const std::exception &error) {
        std::cerr << "purgeval : " << error.what() << '\n';
        QMessageBox::warning(
            nullptr, QStringLiteral("Purgeval - erreur"), QString::fromStdString(error.what()));
        return purgeval::app::kExitStartUpFailed;
    }
    if (!folders) {
        std::cerr << "purgeval : " << purgeval::job::emptyBaseFolder(engine)
                  << " : la fenêtre ne s'ouvre pas.\n";
        return purgeval::app::kExitNoBaseFolder;
    }
    // A restore cut short (a kill, a power cut) is finished or undone before the window opens.
    try {
        for (const std::string &sentence : purgeval::app::recoverRestores(engine, *folders)) {
            std::cerr << "purgeval : " << sentence << '\n';
            QMessageBox::information(
                nullptr, QStringLiteral("Purgeval"), QString::fromStdString(sentence));
        }
    } catch (const std::exception &error) {
        std::cerr << "purgeval : " << error.what() << '\n';
        QMessageBox::warning(
            nullptr, QStringLiteral("Purgeval - erreur"), QString::fromStdString(error.what()));
        return purgeval::app::kExitStartUpFailed;
    }

    purgeval::app::First window(engine, *folders);
    window.show();
    return app.exec();
}
