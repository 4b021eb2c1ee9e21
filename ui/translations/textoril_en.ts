<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="de_DE">
<context>
    <name>UiText</name>
    <message>
        <source>Bild laden...</source>
        <translation>Load picture...</translation>
    </message>
    <message>
        <source>Alle Bilder (bmp, jpg, png, tiff, tga, webp, gif, heic, avif, jxl)|*.bmp;*.jpg;*.jpeg;*.png;*.tif;*.tiff;*.tga;*.webp;*.gif;*.heic;*.heif;*.avif;*.jxl</source>
        <translation>All pictures (bmp, jpg, png, tiff, tga, webp, gif, heic, avif, jxl)|*.bmp;*.jpg;*.jpeg;*.png;*.tif;*.tiff;*.tga;*.webp;*.gif;*.heic;*.heif;*.avif;*.jxl</translation>
    </message>
    <message>
        <source>Fehler</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Das Bild kann nicht geladen werden!</source>
        <translation>The picture cannot be loaded!</translation>
    </message>
    <message>
        <source>Die Schriftart kann nicht geladen werden!<byte value="xd"/>
&apos;Tahoma&apos; wird genutzt!</source>
        <translation>The font cannot be loaded!<byte value="xd"/>
&apos;Tahoma&apos; is used!</translation>
    </message>
    <message>
        <source>Wichtig</source>
        <translation>Important</translation>
    </message>
    <message>
        <source>Das Resultat wird sehr groß sein. Die Berechnung kann unter Umständen sehr lange dauern.<byte value="xd"/>
Trotzdem fortfahren?</source>
        <translation>The result will be very large. The conversion may take a very long time.<byte value="xd"/>
Continue anyway?</translation>
    </message>
    <message>
        <source>Nicht genug Speicher für dieses Resultat!</source>
        <translation>Not enough memory for this result!</translation>
    </message>
    <message>
        <source>Der Ordner &quot;%1&quot; existiert nicht.</source>
        <translation>The folder &quot;%1&quot; does not exist.</translation>
    </message>
    <message>
        <source>Schriftart</source>
        <translation>Font</translation>
    </message>
    <message>
        <source>Speichern</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Optionen der HTML-Seite</source>
        <translation>HTML page options</translation>
    </message>
    <message>
        <source>Optionen des PNG-Bilds</source>
        <translation>PNG picture options</translation>
    </message>
    <message>
        <source>In Farbe</source>
        <translation>In colour</translation>
    </message>
    <message>
        <source>Jedes Zeichen in der mittleren Farbe der Bildstelle, für die es steht</source>
        <translation>Each character in the mean colour of the part of the picture it stands for</translation>
    </message>
    <message>
        <source>Hintergrund:</source>
        <translation>Background:</translation>
    </message>
    <message>
        <source>Hintergrund</source>
        <translation>Background</translation>
    </message>
    <message>
        <source>Auf Schwarz sind die Zeichen hell und die Helligkeitsstufen umgekehrt</source>
        <translation>On black the characters are light and the brightness levels reversed</translation>
    </message>
    <message>
        <source>Weiß</source>
        <translation>White</translation>
    </message>
    <message>
        <source>Schwarz</source>
        <translation>Black</translation>
    </message>
    <message>
        <source>Schrift in die Seite einbetten</source>
        <translation>Embed the font in the page</translation>
    </message>
    <message>
        <source>Die Seite trägt eine Teilschrift mit genau ihren Zeichen und sieht so auf jedem Rechner gleich aus</source>
        <translation>The page carries a subset of the font with exactly its characters, so it looks the same on every computer</translation>
    </message>
    <message>
        <source>Textoril – aus Bildern wird Text</source>
        <translation>Textoril – pictures become text</translation>
    </message>
    <message>
        <source>Vorschau</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>Vorschau (%1 %)</source>
        <translation>Preview (%1 %)</translation>
    </message>
    <message>
        <source>Functions</source>
        <translation>Functions</translation>
    </message>
    <message>
        <source>Text erstellen</source>
        <translation>Create text</translation>
    </message>
    <message>
        <source>Schriftart wählen...</source>
        <translation>Choose font...</translation>
    </message>
    <message>
        <source>Text in die Zwischenablage kopieren</source>
        <translation>Copy text to the clipboard</translation>
    </message>
    <message>
        <source>Optionen für SchuelerVZ optimieren</source>
        <translation>Optimise options for SchuelerVZ</translation>
    </message>
    <message>
        <source>Optionen für bestes Resultat optimieren</source>
        <translation>Optimise options for the best result</translation>
    </message>
    <message>
        <source>Optionen</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>Größe :</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>Größe automatisch ermitteln</source>
        <translation>Find the size automatically</translation>
    </message>
    <message>
        <source>Helligkeit:</source>
        <translation>Brightness</translation>
    </message>
    <message>
        <source>Helligkeit auf Original zurücksetzen</source>
        <translation>Reset brightness to the original</translation>
    </message>
    <message>
        <source>Nur Buchstaben und Zahlen</source>
        <translation>Only letters and digits</translation>
    </message>
    <message>
        <source>Auch Sonderzeichen</source>
        <translation>Symbols too</translation>
    </message>
    <message>
        <source>Alle Zeichen der Schrift</source>
        <translation>Every character of the font</translation>
    </message>
    <message>
        <source>Alle Zeichen, die die Schrift selbst zeichnet (Blöcke, Schattierungen, Rahmen, Braille, Buchstaben vieler Schriften); der Text ist UTF-8</source>
        <translation>Every character the font draws itself (blocks, shades, box drawing, braille, letters of many scripts); the text is UTF-8</translation>
    </message>
    <message>
        <source>Mit „Alle Zeichen der Schrift“ gibt es keine feste Zeichenfolge</source>
        <translation>With “Every character of the font” there is no fixed order of characters</translation>
    </message>
    <message>
        <source>Normales Leerzeichen</source>
        <translation>Normal space</translation>
    </message>
    <message>
        <source>Geschütztes Leerzeichen</source>
        <translation>No-break space</translation>
    </message>
    <message>
        <source>Unterstrich</source>
        <translation>Underscore</translation>
    </message>
    <message>
        <source>Leeres Zeilenende abschneiden</source>
        <translation>Trim blank line ends</translation>
    </message>
    <message>
        <source>Feste Zeichenfolge</source>
        <translation>Fixed characters</translation>
    </message>
    <message>
        <source>Nach Tinte der Schrift</source>
        <translation>By the font&apos;s ink</translation>
    </message>
    <message>
        <source>Formen nachzeichnen</source>
        <translation>Trace the shapes</translation>
    </message>
    <message>
        <source>Wie die Helligkeitsstufen auf Zeichen verteilt werden</source>
        <translation>How the brightness levels are given to characters</translation>
    </message>
    <message>
        <source>Helligkeitsstufen</source>
        <translation>Brightness levels</translation>
    </message>
    <message>
        <source>Speichern unter…</source>
        <translation>Save as…</translation>
    </message>
    <message>
        <source>Bitte nur ein Bild auf einmal ablegen.</source>
        <translation>Please drop only one picture at a time.</translation>
    </message>
    <message>
        <source>Bitte nur ein Bild auf einmal öffnen.</source>
        <translation>Please open only one picture at a time.</translation>
    </message>
    <message>
        <source>Ein Ordner kann nicht geladen werden, nur ein Bild.</source>
        <translation>A folder cannot be loaded, only a picture.</translation>
    </message>
    <message>
        <source>Nur Bilder auf diesem Rechner können geladen werden.</source>
        <translation>Only pictures on this computer can be loaded.</translation>
    </message>
    <message>
        <source>Kopieren</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Alles markieren</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>Vergrößern</source>
        <translation>Zoom in</translation>
    </message>
    <message>
        <source>Verkleinern</source>
        <translation>Zoom out</translation>
    </message>
    <message>
        <source>Originalgröße</source>
        <translation>Actual size</translation>
    </message>
    <message>
        <source>Fortschritt</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>Textdatei</source>
        <translation>Text file</translation>
    </message>
    <message>
        <source>HTML-Seite</source>
        <translation>HTML page</translation>
    </message>
    <message>
        <source>PNG-Bild</source>
        <translation>PNG picture</translation>
    </message>
    <message>
        <source>nicht genug Speicher</source>
        <translation>not enough memory</translation>
    </message>
    <message>
        <source>keine Schriftart</source>
        <translation>no font</translation>
    </message>
    <message>
        <source>Speichern unter</source>
        <translation>Save as</translation>
    </message>
    <message>
        <source>Hinweis</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>das Bild dieses Textes ist nicht mehr geladen; bitte den Text neu erzeugen</source>
        <translation>the picture of this text is no longer loaded; please create the text again</translation>
    </message>
    <message>
        <source>Die Datei kann nicht gespeichert werden:<byte value="xd"/>
%1<byte value="xd"/>
(%2)</source>
        <translation>The file cannot be saved:<byte value="xd"/>
%1<byte value="xd"/>
(%2)</translation>
    </message>
    <message>
        <source>Zuletzt geöffnet:</source>
        <translation>Recently opened:</translation>
    </message>
    <message>
        <source>Zuletzt geöffnete Bilder</source>
        <translation>Recently opened pictures</translation>
    </message>
    <message>
        <source>Bild laden…</source>
        <translation>Load picture…</translation>
    </message>
    <message>
        <source>Beenden</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Größe</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>Helligkeit</source>
        <translation>Brightness</translation>
    </message>
    <message>
        <source>Zeichensatz</source>
        <translation>Character set</translation>
    </message>
    <message>
        <source>Leerzeichen</source>
        <translation>Blank</translation>
    </message>
</context>
</TS>
