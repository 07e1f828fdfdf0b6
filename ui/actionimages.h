#pragma once
// The image lists of the actions and tool buttons, and the icon theme the program draws them from.
//
// Picture indexes of SmallActionsImageList / LargeActionsImageList (the same picture in both sizes):
//   0 new, 1 open, 2 save, 3 save as, 4 delete, 5 copy, 6 cut, 7 paste, 8 add, 9 remove, 10 find,
//   11 filter, 12 settings, 13 help contents, 14 about, 15 exit, 16 next, 17 previous, 18 fetch,
//   19 print, 20 print preview, 21 export, 22 import, 23 clear, 24 execute, 25 stop, 26 apply,
//   27 cancel, 28 credentials, 29 server, 30 scan network, 31 computer, 32 folder, 33 important,
//   34 live update, 35 update, 36 select all, 37 tree, 38 down, 39 up.
// IconImageList (32 x 32): 0 computer, 1 network, 2 domain, 3 information, 4 warning, 5 error, 6 question.
#include "platform/widgets/imagelist.h"

#include <QObject>

/// Chooses the icon theme: "breeze" when the SVG icon engine is there to draw it, else a theme with
/// bitmap pictures ("Adwaita"); pictures a theme lacks come from the style's standard icons.
void UseProgramIconTheme();

/// The theme icon Name, else the style's Fallback icon.
QIcon ThemeIcon(const QString& name, int fallback = -1);

class TBaseActionImagesDM : public QObject {
    Q_OBJECT
public:
    explicit TBaseActionImagesDM(QObject* parent = nullptr);
    TImageList* SmallActionsImageList = nullptr;
    TImageList* LargeActionsImageList = nullptr;
};

class TActionImagesDM : public TBaseActionImagesDM {
    Q_OBJECT
public:
    explicit TActionImagesDM(QObject* parent = nullptr);
    TImageList* IconImageList = nullptr;
};
