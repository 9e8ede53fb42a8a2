// What the process writes to its standard output and standard error for a
// while, taken aside instead of shown. The exchange engine's driver reports
// its start-up with printf and perror; the runner keeps those lines in the
// record and shows them only when asked.
#ifndef KOVRA_FACTORY_OUTPUT_CAPTURE_H
#define KOVRA_FACTORY_OUTPUT_CAPTURE_H

#include <QString>

#include <string>
#include <thread>

namespace factory {

class OutputCapture
{
public:
    // Redirects file descriptors 1 and 2 into a pipe that a thread drains (so
    // that a writer never blocks on a full pipe). When the pipe cannot be
    // made, nothing is redirected and end() returns what nothing captured.
    OutputCapture();
    // Puts both descriptors back (end() if it was not called).
    ~OutputCapture();
    OutputCapture(const OutputCapture &) = delete;
    OutputCapture &operator=(const OutputCapture &) = delete;

    // Flushes the C library's buffers into the pipe, restores both
    // descriptors and returns the lines written meanwhile, "\r" dropped,
    // empty lines left out, perror's ": reason" joined to its message.
    QString end();

private:
    int m_read = -1, m_saved[2] = {-1, -1};
    std::string m_text;
    std::thread m_reader;
    bool m_active = false;
};

} // namespace factory

#endif
