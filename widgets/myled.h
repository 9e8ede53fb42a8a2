// The round indicator lamp of the analog pages: lit, it shows the red or green
// lamp bitmap of the "qled" resources; dark, the outline of a circle.
#ifndef KOVRA_MYLED_H
#define KOVRA_MYLED_H

#include <QWidget>

// Colour of the lit lamp. Held in a 32-bit value; every value other than
// LED_GREEN draws the red lamp.
enum __LED_COLOR : int32_t { LED_RED = 0, LED_GREEN = 1 };

class MyLED : public QWidget
{
    Q_OBJECT
public:
    explicit MyLED(QWidget *parent = nullptr);
    ~MyLED() override;

    // Both repaint at once (not a deferred update), so a lamp blinking from a
    // timer shows every phase.
    void display(bool on);
    void setledcolor(__LED_COLOR colour);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_on = false;
    __LED_COLOR m_colour = LED_RED;
};

#endif
