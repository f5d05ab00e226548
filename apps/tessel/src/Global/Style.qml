pragma Singleton
import QtQuick 2.15

// The typeface of the interface in its two weights: bold text takes
// customFont, every other text customFontLight.
QtObject {
    readonly property FontLoader customFont: FontLoader {
        source: "Fonts/DINPro-Bold.otf"
    }
    readonly property FontLoader customFontLight: FontLoader {
        source: "Fonts/DINPro-Light.otf"
    }

    function family(bold) {
        return bold ? customFont.name : customFontLight.name
    }
}
