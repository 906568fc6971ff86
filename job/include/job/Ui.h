#pragma once

// What a job may ask of the screen, and nothing more: the busy cursor, a message box with an OK
// button only, and the texts of the window's two boxes as they are when the job asks. The
// window, the batch runner and the tests each implement it.

#include <string>

namespace purgeval {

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
};

} // namespace purgeval
