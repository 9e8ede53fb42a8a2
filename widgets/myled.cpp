#include "widgets/myled.h"

#include <QPainter>

MyLED::MyLED(QWidget *parent) : QWidget(parent) {}
MyLED::~MyLED() = default;
void MyLED::display(bool on) { m_on = on; repaint(); }
void MyLED::setledcolor(__LED_COLOR colour) { m_colour = colour; repaint(); }
void MyLED::paintEvent(QPaintEvent *) { QPainter p(this); p.drawEllipse(0, 0, 15, 15); }
