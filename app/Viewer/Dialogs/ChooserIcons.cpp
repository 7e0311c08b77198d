#include "app/Viewer/Dialogs/ChooserIcons.hpp"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QIcon>
#include <QIdentityProxyModel>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QStyle>
#include <QToolButton>
#include <map>
#include <utility>

namespace app {
namespace {

// The chooser's buttons that carry a picture, by Qt's names for them, with
// the picture Qt gives each.
struct Picture
{
    const char* button;
    QStyle::StandardPixmap standard;
};
constexpr Picture kButtons[] = {
    {"backButton", QStyle::SP_ArrowBack},
    {"forwardButton", QStyle::SP_ArrowForward},
    {"toParentButton", QStyle::SP_FileDialogToParent},
    {"newFolderButton", QStyle::SP_FileDialogNewFolder},
    {"listModeButton", QStyle::SP_FileDialogListView},
    {"detailModeButton", QStyle::SP_FileDialogDetailedView},
};

// The shared pictures: a child of the application, so they go before Qt
// does, after every chooser.
class Shared final : public QObject
{
public:
    static Shared& instance()
    {
        static QPointer<Shared> made;
        if (made.isNull()) {
            made = new Shared(QCoreApplication::instance());
        }
        return *made;
    }

    QFileIconProvider& provider() { return m_provider; }

    // A picture the model gives as an image, not an icon: made into one icon
    // once for as long as the model gives the same image.
    QIcon picture(const QImage& image)
    {
        if (m_pictureIcon.isNull() || image != m_pictureImage) {
            m_pictureImage = image;
            m_pictureIcon = QIcon(QPixmap::fromImage(image));
        }
        return m_pictureIcon;
    }

    // The style's picture `standard` for `chooser`, made once for each
    // layout direction while the chooser's style stays the same (the
    // arrows point the other way right to left).
    QIcon standard(QStyle::StandardPixmap standard, const QFileDialog& chooser)
    {
        QStyle* style = chooser.style();
        if (style != m_style) {
            m_icons.clear();
            m_style = style;
        }
        const auto key = std::pair(standard, chooser.layoutDirection());
        auto found = m_icons.find(key);
        if (found == m_icons.end()) {
            found = m_icons.emplace(key, style->standardIcon(standard, nullptr, &chooser)).first;
        }
        return found->second;
    }

private:
    explicit Shared(QObject* application) : QObject(application) {}

    QFileIconProvider m_provider;
    QImage m_pictureImage;
    QIcon m_pictureIcon;
    QPointer<QStyle> m_style;
    std::map<std::pair<QStyle::StandardPixmap, Qt::LayoutDirection>, QIcon> m_icons;
};

// The chooser's model as its list's header sees it: the Name column's
// header picture (Qt's file-system model gives a blank image as wide as the
// names' pictures, so that the header's text stands over the names) is one
// icon shared by every chooser. The header made an icon of that image anew
// each time it drew itself, and its drawing kept a copy of it in the
// pixmap cache each time too: hovering the header, sorting, resizing.
class SharedHeaderPictures final : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        QVariant data = QIdentityProxyModel::headerData(section, orientation, role);
        if (role != Qt::DecorationRole) {
            return data;
        }
        if (data.typeId() == QMetaType::QImage) {
            return Shared::instance().picture(data.value<QImage>());
        }
        if (data.typeId() == QMetaType::QPixmap) {
            return Shared::instance().picture(data.value<QPixmap>().toImage());
        }
        return data;
    }
};

}  // namespace

void ChooserIcons::share(QFileDialog& chooser)
{
    Shared& shared = Shared::instance();
    // Also draws the side bar's places again with the shared pictures.
    chooser.setIconProvider(&shared.provider());
    // The path picker's place takes its picture again, from the provider
    // now shared.
    chooser.setHistory(chooser.history());
    chooser.setProxyModel(new SharedHeaderPictures(&chooser));
    for (const Picture& picture : kButtons) {
        if (auto* button = chooser.findChild<QToolButton*>(QLatin1String(picture.button))) {
            button->setIcon(shared.standard(picture.standard, chooser));
        }
    }
}

}  // namespace app
