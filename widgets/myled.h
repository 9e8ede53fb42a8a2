#ifndef KOVRA_MYLED_H
#define KOVRA_MYLED_H

#include <QWidget>

enum __LED_COLOR { LED_RED = 0, LED_GREEN = 1 };

class MyLED : public QWidget
{
    Q_OBJECT
public:
    explicit MyLED(QWidget *parent = nullptr);
    ~MyLED() override;
    void display(bool on);
    void setledcolor(__LED_COLOR colour);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_on = false;
    __LED_COLOR m_colour = LED_RED;
};

#endif
