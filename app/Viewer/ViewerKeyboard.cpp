#include "app/Viewer/ViewerKeyboard.hpp"

#include <QCoreApplication>

#include "app/Viewer/Keys/KeyboardFactory.hpp"
#include "app/Viewer/Keys/KeyboardGrab.hpp"
#include "app/Viewer/Keys/KeyboardLayout.hpp"
#include "app/Viewer/ViewerInputFilter.hpp"

namespace app {

ViewerKeyboard::ViewerKeyboard()
    : m_layout(KeyboardFactory::make()),
      m_grab(std::make_unique<KeyboardGrab>()),
      m_filter(std::make_unique<ViewerInputFilter>(*m_grab))
{
    // Qt takes a filter off the application when the filter goes.
    QCoreApplication::instance()->installEventFilter(m_filter.get());
}

ViewerKeyboard::~ViewerKeyboard() = default;

}  // namespace app
