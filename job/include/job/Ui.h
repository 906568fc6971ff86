#pragma once

// What a job may ask of the screen, and nothing more: the busy cursor, a message box with an OK
// button only, and the texts of the window's two boxes as they are when the job asks. The
// window, the batch runner and the tests each implement it.

#include <string>
#include <string_view>

namespace purgeval::job {

class Ui
{
public:
    virtual ~Ui() = default;

    // The hourglass (true) or the default pointer (false).
    virtual void setBusy(bool busy) = 0;
    // A modal message box, OK button only, no icon, no title of its own; returns when closed.
    virtual void showMessage(const std::string &text) = 0;
    // The text of NbPatients and of LaDateValidation.
    virtual std::string nbPatients() = 0;
    virtual std::string dateValidation() = 0;

    // A message asking for the text of NbPatients: what to give and a valid example. The
    // window asks to type it into its box; the batch runner names its option.
    virtual std::string askNbPatients(std::string_view what, std::string_view example) const
    {
        return "Nb Patients : tapez " + std::string(what) + " (par exemple " + std::string(example)
            + ").";
    }
    // How to put the backup set named set back, for the message of a command stopped before
    // its end: the window names its menu, the batch runner its option.
    virtual std::string howToRestore(std::string_view set) const
    {
        return "restaurez la sauvegarde " + std::string(set) + " (menu Sauvegardes)";
    }
    // A message box whose text is the practice software's own and names nothing ("Ce n'est pas
    // un chiffre"), with where its value was and what it held ("fichier C:\TAVO\ACTESTAVO.XLS,
    // feuille Actes, cellule K12 : « à voir »"). The window shows the text alone, as the
    // practice software does, and the run's report keeps the rest; the batch runner prints both.
    virtual void showMessageAbout(const std::string &text, const std::string &where)
    {
        (void)where;
        showMessage(text);
    }
};

} // namespace purgeval::job
