import QtQuick
import QtQuick.Pdf
import Kestrune.Shared

// A PDF's pages in one continuous column fitted to the width, or the reader's note when the file
// does not open as a PDF. Loaded by the reader at run time rather than compiled and linted with the
// module: Qt's PDF module declares one of its types twice, which the lint reports as a failed import.
Item {
    id: view

    property PdfDocument document
    property string name

    Connections {
        target: view.document
        function onStatusChanged() { pages.fit(); }
    }

    PdfMultiPageView {
        id: pages
        objectName: "pdfPages"
        anchors.fill: parent
        visible: view.document.status !== PdfDocument.Status.Error
        document: view.document
        Component.onCompleted: fit()
        onWidthChanged: fit()

        // Fitted to the width, leaving room for the scroll bar.
        function fit() {
            if (view.document.status === PdfDocument.Status.Ready && width > 0)
                scaleToWidth(width - 24, height);
        }
    }

    DocumentUnavailable {
        anchors.fill: parent
        visible: view.document.status === PdfDocument.Status.Error
        name: view.name
    }
}
