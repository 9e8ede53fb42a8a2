#include "widgets/myled.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>

// The bitmaps live in the "qled" collection, linked into this library as an
// object library; registering it here makes it available to every user of
// the widget, also when the console is linked from static libraries, where the
// collection's own static initialiser may be left out.
static void initLedResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(qled);
        return true;
    }();
    (void)registered;
}

MyLED::MyLED(QWidget *parent) : QWidget(parent)
{
    initLedResources();
}

MyLED::~MyLED() = default;

void MyLED::display(bool on)
{
    m_on = on;
    repaint();
}

void MyLED::setledcolor(__LED_COLOR colour)
{
    m_colour = colour;
    repaint();
}

void MyLED::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect contents = contentsRect();
    if (!event->rect().intersects(contents))
        return;
    painter.setClipRegion(event->region().intersected(contents));

    if (m_on) {
        // loaded and scaled on every paint: five small lamps, once a second
        const QPixmap lamp(m_colour == LED_GREEN ? QStringLiteral(":/green.bmp")
                                                 : QStringLiteral(":/red.bmp"));
        painter.drawPixmap(QRect(0, 0, 18, 18),
                           lamp.scaled(18, 18, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    } else {
        // a circle through pixels 0 … 15: with a cosmetic pen Qt draws the
        // outline of an integer rectangle one pixel beyond its width, so the
        // 16 x 16 circle is asked for as 15 x 15
        painter.drawEllipse(0, 0, 15, 15);
    }
}
