#pragma once

// A user interface that records what a job showed: each message box, each change of the busy
// cursor, in order, as one list of events.

#include "job/Ui.h"

#include <functional>
#include <string>
#include <vector>

namespace purgeval::test {

class RecordingUi : public job::Ui
{
public:
    std::string nbPatientsText;
    std::string dateValidationText;
    std::vector<std::string> messages;
    // "busy", "normal" or "message: <text>", in order.
    std::vector<std::string> events;
    // Called as each message box opens, to see the state of things at that moment.
    std::function<void()> onMessage;

    void setBusy(bool busy) override { events.push_back(busy ? "busy" : "normal"); }
    void showMessage(const std::string &text) override
    {
        messages.push_back(text);
        events.push_back("message: " + text);
        if (onMessage)
            onMessage();
    }
    std::string nbPatients() override { return nbPatientsText; }
    std::string dateValidation() override { return dateValidationText; }
};

} // namespace purgeval::test
