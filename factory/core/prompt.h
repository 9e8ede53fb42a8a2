// A question of the plan to the operator ("Is the power LED green?") or a
// request to confirm ("Connect the loopback plugs, then confirm"). The step
// asks through a PromptSource: the terminal answers from standard input, a
// window with a dialog. ask() is called on the thread that runs the units and
// returns once the operator answered, the time-out passed or the run was
// interrupted; a window shows the dialog on its own thread and hands the
// answer back.
#ifndef KOVRA_FACTORY_PROMPT_H
#define KOVRA_FACTORY_PROMPT_H

#include <QString>

namespace factory {

struct PromptRequest {
    QString step;         // the step's name
    QString text;         // what the operator is asked
    bool confirm = false; // only a confirmation is asked for, no yes or no
    double timeout = 0;   // seconds; 0: none
};

enum class PromptAnswer {
    Yes,         // yes, or the confirmation
    No,          // no, or the confirmation refused
    TimedOut,    // no answer within the time-out
    NoOperator,  // no one can answer (the end of input)
    Interrupted, // SIGINT, SIGTERM or SIGHUP while it waited
};

class PromptSource
{
public:
    virtual ~PromptSource() = default;
    virtual PromptAnswer ask(const PromptRequest &request) = 0;
};

} // namespace factory

#endif
