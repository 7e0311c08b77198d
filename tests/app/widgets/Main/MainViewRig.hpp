#pragma once

#include <QApplication>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/Main/MainPresenter.hpp"
#include "app/Main/MainView.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/core/Main/MainModel.hpp"

#include "tests/app/core/Main/MainModelFixture.hpp"
#include "tests/support/Clipboard/FakePasteboard.hpp"

namespace app::test {

// The main window's view, in the light look, over a model whose outside
// services are faked (ModelFixture), with its presenter, in a window of its
// own that is not shown yet.
struct MainViewRig
{
    // "About…" calls `showAbout`.
    explicit MainViewRig(std::function<void()> showAbout = [] {})
    {
        Appearance::apply(false);
        model = f.make();
        presenter = new MainPresenter(model, window, [](SettingsChange) {});
        view = new MainView(model, *presenter, std::make_shared<kit::test::FakePasteboard>(),
                            std::move(showAbout), &window);
    }
    ~MainViewRig() { Appearance::apply(std::nullopt); }
    MainViewRig(const MainViewRig&) = delete;
    MainViewRig& operator=(const MainViewRig&) = delete;

    // The window and the view at this size.
    void fit(int width, int height)
    {
        window.resize(width, height);
        view->resize(width, height);
    }

    // The window and the view in a tile `pixels` device pixels wide and
    // `height` points high, once the page has settled its sides (it takes a
    // turn or two); gives the tile's width in points.
    int fitTile(int pixels, int height)
    {
        const int width = static_cast<int>(pixels / window.devicePixelRatioF());
        fit(width, height);
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
        return width;
    }

    ModelFixture f;
    std::shared_ptr<MainModel> model;
    QWidget window;
    MainPresenter* presenter = nullptr;
    MainView* view = nullptr;
};

}  // namespace app::test
