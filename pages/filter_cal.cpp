// FilterCal, the filter of the AI-24 and AI-12 displays.
#include "app/mainwindow.h"

// Sorts the samples in place into descending order (exchange sort) and returns the mean of all
// but the two largest and the two smallest. With fewer than five samples nothing would be left
// to average: the mean of all of them is returned then, and 0 for none.
float MainWindow::FilterCal(float *samples, int count)
{
    if (!samples || count <= 0)
        return 0.0f;
    for (int i = 0; i < count - 1; ++i)
        for (int j = i + 1; j < count; ++j)
            if (samples[i] < samples[j]) {
                const float t = samples[i];
                samples[i] = samples[j];
                samples[j] = t;
            }

    const int first = count < 5 ? 0 : 2;
    const int last = count < 5 ? count - 1 : count - 3;
    double sum = 0;
    for (int i = first; i <= last; ++i)
        sum += samples[i];
    return static_cast<float>(sum / (last - first + 1));
}
