// purgeval: the window First on the practice's data.

#include "app/First.h"
#include "app/WindowTexts.h"
#include "job/StartUp.h"
#include "workstation/WindowsPath.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(purgeval::texts::kApplicationName.data(),
        qsizetype(purgeval::texts::kApplicationName.size())));
    purgeval::installFrenchTranslation(app);

    purgeval::data::Engine engine(purgeval::data::winePrefix());
    std::optional<purgeval::Folders> folders;
    try {
        folders = purgeval::startUp(engine);
    } catch (const std::exception &error) {
        QMessageBox::warning(nullptr,
            QString::fromUtf8(purgeval::texts::kErrorTitle.data(),
                qsizetype(purgeval::texts::kErrorTitle.size())),
            QString::fromStdString(error.what()));
        return 4;
    }
    if (!folders)
        return 0; // no base folder: the program ends before the window is shown

    purgeval::First window(engine, *folders);
    window.show();
    return app.exec();
}
