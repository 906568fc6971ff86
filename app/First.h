#pragma once

// The window First: a fixed panel of one button per job, in three drawn boxes, and the two text
// boxes that are the program's only input. Geometry is the practice software's, in twips; one
// twip is 1/15 of a device-independent pixel here, Qt's high-dpi scaling doing the rest.
//
// A click runs its command through the command frame; the window is the jobs' Ui (busy cursor,
// message boxes, the boxes' texts). An error that stops a command is shown in a message box
// titled "Purgeval - erreur", and the window stays for the next command.

#include "app/CommandTable.h"
#include "app/StartUp.h"
#include "app/Ui.h"
#include "data/Engine.h"

#include <QWidget>

#include <vector>

class QLineEdit;

namespace purgeval {

class First : public QWidget, public Ui
{
    Q_OBJECT

public:
    // commands: the command table (the program's own; tests may give one of the same names).
    First(data::Engine &engine, Folders folders,
        const std::vector<Command> &commands = commandTable(), QWidget *parent = nullptr);

    static constexpr int kTwipsPerPixel = 15;

    // Ui
    void setBusy(bool busy) override;
    void showMessage(const std::string &text) override;
    std::string nbPatients() override;
    std::string dateValidation() override;

private:
    void run(const Command &command);

    data::Engine &m_engine;
    JobContext m_job;
    QLineEdit *m_nbPatients = nullptr;
    QLineEdit *m_dateValidation = nullptr;
};

} // namespace purgeval
