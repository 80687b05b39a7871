#include "screenshot/widgets/CColorDialog.h"

#include "screenshot/widgets/WidgetResources.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QIcon>

namespace {

// Where the boxes go when the dialog has no layout of its own to take them: at the left,
// a little above the middle.
constexpr int kFallbackLeft = 14;
constexpr int kFallbackRaise = 60;

void setFlag(bool& flag, int state)
{
    if (state == Qt::Unchecked)
        flag = false;
    else if (state == Qt::Checked)
        flag = true;
}

}  // namespace

CColorDialog::CColorDialog(QWidget* parent) : QColorDialog(parent)
{
    // Qt's own dialog, whatever the platform offers: a native one would have no room for
    // the two boxes.
    setOption(QColorDialog::DontUseNativeDialog, true);
    initWidgetResources();
    m_fillBox = new QCheckBox(tr("Fill"), this);
    m_frameBox = new QCheckBox(tr("Frame"), this);
    setWindowIcon(productIcon());
    setWindowFlags(Qt::Tool | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);

    m_fillBox->setChecked(false);
    m_frameBox->setChecked(false);
    placeCheckBoxes();
    connect(m_fillBox, &QCheckBox::stateChanged, this, &CColorDialog::toggleFillState);
    connect(m_frameBox, &QCheckBox::stateChanged, this, &CColorDialog::toggleFrameState);
}

void CColorDialog::placeCheckBoxes()
{
    // Qt 6's dialog lays its controls out to fill the whole window, so boxes put at fixed
    // places would cover them: the boxes get a row of their own above the OK and Cancel
    // buttons.
    auto* column = qobject_cast<QBoxLayout*>(layout());
    auto* buttons = findChild<QDialogButtonBox*>();
    const int buttonsIndex = column && buttons ? column->indexOf(buttons) : -1;
    if (buttonsIndex >= 0) {
        auto* row = new QHBoxLayout;
        row->addWidget(m_fillBox);
        row->addWidget(m_frameBox);
        row->addStretch(1);
        column->insertLayout(buttonsIndex, row);
        return;
    }
    const int y = height() / 2 - kFallbackRaise;
    m_fillBox->move(kFallbackLeft, y);
    m_frameBox->move(m_fillBox->width(), y);
}

void CColorDialog::toggleFillState(int state)
{
    setFlag(m_fill, state);
}

void CColorDialog::toggleFrameState(int state)
{
    setFlag(m_frame, state);
}
