<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>BandwidthChart</name>
    <message>
        <source>Upload: </source>
        <translation>Senden: </translation>
    </message>
    <message>
        <source>Download: </source>
        <translation>Empfang: </translation>
    </message>
    <message>
        <source>%1Mbps</source>
        <extracomment>A rate in megabits per second; %1 is the number. About 80 px at 11 px.</extracomment>
        <translation>%1&#x2009;Mbit/s</translation>
    </message>
</context>
<context>
    <name>CaptionWidget</name>
    <message>
        <source>Menu</source>
        <translation>Menü</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Minimieren</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
</context>
<context>
    <name>ConnectWidget</name>
    <message>
        <source>DISCONNECTED</source>
        <translation>GETRENNT</translation>
    </message>
    <message>
        <source>CURRENT IP ADDRESS</source>
        <translation>AKTUELLE IP-ADRESSE</translation>
    </message>
    <message>
        <source>DETECTING...</source>
        <translation>WIRD ERMITTELT...</translation>
    </message>
    <message>
        <source>TIME CONNECTED</source>
        <translation>VERBINDUNGSDAUER</translation>
    </message>
    <message>
        <source>VPN PROTOCOL &amp; ENCRYPTION</source>
        <translation>VPN-PROTOKOLL &amp; VERSCHLÜSSELUNG</translation>
    </message>
    <message>
        <source>TOPOLOGY</source>
        <translation>TOPOLOGIE</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Verbinde...</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>Disconnecting...</source>
        <translation>Trenne...</translation>
    </message>
    <message>
        <source>CONNECTED</source>
        <translation>VERBUNDEN</translation>
    </message>
    <message>
        <source>Choose server</source>
        <translation>Server wählen</translation>
    </message>
    <message>
        <source>Cancel connecting</source>
        <translation>Verbindungsaufbau abbrechen</translation>
    </message>
    <message>
        <source>Connection state</source>
        <translation>Verbindungsstatus</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>Verbinde neu...</translation>
    </message>
    <message>
        <source>RECONNECTING...</source>
        <translation>VERBINDE NEU...</translation>
    </message>
</context>
<context>
    <name>Connection</name>
    <message>
        <source>The VPN service refused this server&apos;s configuration: %1</source>
        <extracomment>%1 is why: &quot;directive &lt;name&gt; is not allowed&quot; or the service&apos;s own words</extracomment>
        <translation>Der VPN-Dienst hat die Konfiguration dieses Servers abgelehnt: %1</translation>
    </message>
    <message>
        <source>directive %1 is not allowed</source>
        <translation>die Anweisung %1 ist nicht erlaubt</translation>
    </message>
    <message>
        <source>The VPN service could not start OpenVPN: %1</source>
        <extracomment>%1 is the service&apos;s reason, in its own words</extracomment>
        <translation>Der VPN-Dienst konnte OpenVPN nicht starten: %1</translation>
    </message>
    <message>
        <source>OpenVPN ended at once</source>
        <translation>OpenVPN wurde sofort beendet</translation>
    </message>
    <message>
        <source>OpenVPN: %1</source>
        <extracomment>%1 is OpenVPN&apos;s last error line, in its own words</extracomment>
        <translation>OpenVPN: %1</translation>
    </message>
    <message>
        <source>Incorrect username or password</source>
        <translation>Benutzername oder Passwort ist falsch</translation>
    </message>
    <message>
        <source>There are no TAP-Windows adapters on this system. Please install.</source>
        <translation>Auf diesem System gibt es keinen TAP-Windows-Adapter. Bitte installieren Sie einen.</translation>
    </message>
    <message>
        <source>The username or password cannot be used: it contains a line break or a NUL character, or is longer than 255 bytes</source>
        <translation>Benutzername oder Passwort kann nicht verwendet werden: Einer davon enthält einen Zeilenumbruch oder ein NUL-Zeichen oder ist länger als 255 Byte</translation>
    </message>
    <message>
        <source>Error during connection (%1)</source>
        <extracomment>%1 is the error&apos;s number</extracomment>
        <translation>Fehler beim Verbinden (%1)</translation>
    </message>
    <message>
        <source>The server did not answer. Try another server or TCP.</source>
        <translation>Der Server hat nicht geantwortet. Versuchen Sie einen anderen Server oder TCP.</translation>
    </message>
</context>
<context>
    <name>DialUpConnection</name>
    <message>
        <source>RasEnumDevices return error code</source>
        <translation>RasEnumDevices hat einen Fehlercode gemeldet</translation>
    </message>
    <message>
        <source>Unable to find device with VPN PPTP</source>
        <translation>Kein Gerät für VPN über PPTP gefunden</translation>
    </message>
    <message>
        <source>RasSetEntryProperties return error code</source>
        <translation>RasSetEntryProperties hat einen Fehlercode gemeldet</translation>
    </message>
    <message>
        <source>RasSetCredentials return error code</source>
        <translation>RasSetCredentials hat einen Fehlercode gemeldet</translation>
    </message>
    <message>
        <source>RasSetEntryDialParams return error code</source>
        <translation>RasSetEntryDialParams hat einen Fehlercode gemeldet</translation>
    </message>
    <message>
        <source>RasDial return error code</source>
        <translation>RasDial hat einen Fehlercode gemeldet</translation>
    </message>
</context>
<context>
    <name>DialogAbout</name>
    <message>
        <source>About</source>
        <translation>Über VorlenVPN</translation>
    </message>
    <message>
        <source>Copyright (C) VorlenVPN. All rights reserved.</source>
        <translation>Copyright (C) VorlenVPN. Alle Rechte vorbehalten.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>VorlenVPN, Version %1</source>
        <translation>VorlenVPN, Version %1</translation>
    </message>
</context>
<context>
    <name>DialogDownloadUpdate</name>
    <message>
        <source>VorlenVPN</source>
        <translation>VorlenVPN</translation>
    </message>
    <message>
        <source>Downloading new version of VorlenVPN. Please wait...</source>
        <translation>Neue Version von VorlenVPN wird heruntergeladen. Bitte warten...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Download progress</source>
        <translation>Fortschritt des Herunterladens</translation>
    </message>
</context>
<context>
    <name>DialogFeedback</name>
    <message>
        <source>Leave Feedback</source>
        <translation>Feedback geben</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Senden</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Feedback</source>
        <translation>Feedback</translation>
    </message>
    <message>
        <source>It is necessary to setup a username in the settings.</source>
        <translation>Bitte legen Sie in den Einstellungen einen Benutzernamen fest.</translation>
    </message>
    <message>
        <source>You must enter a feedback.</source>
        <translation>Bitte geben Sie Ihr Feedback ein.</translation>
    </message>
    <message>
        <source>Feedback successfully sent. Thank you.</source>
        <translation>Feedback erfolgreich gesendet. Vielen Dank.</translation>
    </message>
</context>
<context>
    <name>DialogGetUsername</name>
    <message>
        <source>Enter username and password</source>
        <translation>Zugangsdaten eingeben</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Remember me</source>
        <translation>Zugangsdaten merken</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Need enter username and password</source>
        <translation>Bitte Benutzername und Passwort eingeben</translation>
    </message>
</context>
<context>
    <name>DialogRestoreInternet</name>
    <message>
        <source>VorlenVPN</source>
        <translation>VorlenVPN</translation>
    </message>
    <message>
        <source>VPN connection drops and internet was killed, because Kill Switch feature is activated. What action do you want?</source>
        <translation>Die VPN-Verbindung ist abgebrochen und der Internetzugang wurde gesperrt, weil der Kill Switch aktiv ist. Was möchten Sie tun?</translation>
    </message>
    <message>
        <source> Restore internet and reconnect </source>
        <translation> Internet wiederherstellen und neu verbinden </translation>
    </message>
    <message>
        <source> Restore internet </source>
        <translation> Internet wiederherstellen </translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>DialogSettings</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Authorization</source>
        <translation>Anmeldung</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Verbindung</translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>OpenVPN</source>
        <translation>OpenVPN</translation>
    </message>
    <message>
        <source>L2TP/IPSEC</source>
        <translation>L2TP/IPSEC</translation>
    </message>
    <message>
        <source>SSTP</source>
        <translation>SSTP</translation>
    </message>
    <message>
        <source>PPTP</source>
        <translation>PPTP</translation>
    </message>
    <message>
        <source>Topology</source>
        <translation>Topologie</translation>
    </message>
    <message>
        <source>Shared</source>
        <translation>Geteilt</translation>
    </message>
    <message>
        <source>Public</source>
        <translation>Öffentlich</translation>
    </message>
    <message>
        <source>Modulating</source>
        <translation>Wechselnd</translation>
    </message>
    <message>
        <source>Dedicated</source>
        <translation>Dediziert</translation>
    </message>
    <message>
        <source>OpenVPN protocol</source>
        <translation>OpenVPN-Protokoll</translation>
    </message>
    <message>
        <source>TCP</source>
        <translation>TCP</translation>
    </message>
    <message>
        <source>UDP</source>
        <translation>UDP</translation>
    </message>
    <message>
        <source>OpenVPN port</source>
        <translation>OpenVPN-Port</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>VPN Kill Switch</source>
        <translation>VPN-Kill-Switch</translation>
    </message>
    <message>
        <source>DNS Leak Protection</source>
        <translation>Schutz vor DNS-Lecks</translation>
    </message>
    <message>
        <source>WebRTC Protection</source>
        <translation>WebRTC-Schutz</translation>
    </message>
    <message>
        <source>Disable IPv6</source>
        <translation>IPv6 deaktivieren</translation>
    </message>
    <message>
        <source>Automatic reconnect when connection drops</source>
        <translation>Automatisch neu verbinden, wenn die Verbindung abbricht</translation>
    </message>
    <message>
        <source>Auto connect when VorlenVPN is started</source>
        <translation>Beim Start von VorlenVPN automatisch verbinden</translation>
    </message>
    <message>
        <source>Launch VorlenVPN on system startup</source>
        <translation>VorlenVPN beim Systemstart starten</translation>
    </message>
    <message>
        <source>Minimize to tray after connecting</source>
        <translation>Nach dem Verbinden in den Infobereich minimieren</translation>
    </message>
    <message>
        <source>Check for program updates on startup</source>
        <translation>Beim Start nach Programmupdates suchen</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>Automatisch</translation>
    </message>
    <message>
        <source>No keyring answered: the password is kept enciphered in the settings file, which only your account can read.</source>
        <translation>Kein Schlüsselbund hat geantwortet: Das Passwort wird verschlüsselt in der Einstellungsdatei gespeichert, die nur Ihr Konto lesen kann.</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Entfällt</translation>
    </message>
</context>
<context>
    <name>DialogSupport</name>
    <message>
        <source>Support</source>
        <translation>Support</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>Betreff</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Senden</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>Nachricht</translation>
    </message>
    <message numerus="yes">
        <source>Sent with the ticket: the connection log since the program started (%n line(s)) and the system information (%1).</source>
        <translation>
            <numerusform>Mit der Anfrage gesendet: das Verbindungsprotokoll seit dem Programmstart (%n Zeile) und die Systeminformationen (%1).</numerusform>
            <numerusform>Mit der Anfrage gesendet: das Verbindungsprotokoll seit dem Programmstart (%n Zeilen) und die Systeminformationen (%1).</numerusform>
        </translation>
    </message>
    <message>
        <source>It is necessary to setup a username in the settings.</source>
        <translation>Bitte legen Sie in den Einstellungen einen Benutzernamen fest.</translation>
    </message>
    <message>
        <source>You must enter a subject.</source>
        <translation>Bitte geben Sie einen Betreff ein.</translation>
    </message>
    <message>
        <source>You must enter a message.</source>
        <translation>Bitte geben Sie eine Nachricht ein.</translation>
    </message>
    <message>
        <source>Ticket successfully sent. Thank you.</source>
        <translation>Anfrage erfolgreich gesendet. Vielen Dank.</translation>
    </message>
</context>
<context>
    <name>DialogUpdateAvailable</name>
    <message>
        <source>New version available</source>
        <translation>Neue Version verfügbar</translation>
    </message>
    <message>
        <source>New version available.</source>
        <translation>Neue Version verfügbar.</translation>
    </message>
    <message>
        <source>Do not show this message at startup</source>
        <translation>Diese Meldung beim Start nicht mehr anzeigen</translation>
    </message>
    <message>
        <source>Download and install</source>
        <translation>Jetzt aktualisieren</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Überspringen</translation>
    </message>
</context>
<context>
    <name>GetMyIp</name>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
</context>
<context>
    <name>HelperCheck</name>
    <message>
        <source>Your account may not use the VorlenVPN helper service: it serves only the members of the group &quot;%1&quot;.

Add your account to that group as an administrator (for example: usermod -aG %1 %2), log out and in again, then press Connect.</source>
        <translation>Ihr Konto darf den VorlenVPN-Hilfsdienst nicht verwenden: Er bedient nur Mitglieder der Gruppe „%1“.

Fügen Sie Ihr Konto als Administrator dieser Gruppe hinzu (zum Beispiel: usermod -aG %1 %2), melden Sie sich ab und wieder an und drücken Sie dann „Verbinden“.</translation>
    </message>
    <message>
        <source>Your account may not use the VorlenVPN helper service (%1). Ask an administrator for access, then press Connect.</source>
        <translation>Ihr Konto darf den VorlenVPN-Hilfsdienst nicht verwenden (%1). Bitten Sie einen Administrator um Zugang und drücken Sie dann „Verbinden“.</translation>
    </message>
    <message>
        <source>The VorlenVPN helper service (%1) is not running, so no VPN connection can be made.

Start it as an administrator (for example: %2), then press Connect.</source>
        <translation>Der VorlenVPN-Hilfsdienst (%1) läuft nicht, daher kann keine VPN-Verbindung aufgebaut werden.

Starten Sie ihn als Administrator (zum Beispiel: %2) und drücken Sie dann „Verbinden“.</translation>
    </message>
    <message>
        <source>&lt;you&gt;</source>
        <comment>stands for the user name in a command</comment>
        <translation>&lt;Benutzername&gt;</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>VorlenVPN</source>
        <translation>VorlenVPN</translation>
    </message>
    <message>
        <source>Can&apos;t receive server list. Please contact support.</source>
        <translation>Die Serverliste kann nicht empfangen werden. Bitte wenden Sie sich an den Support.</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Ctrl+,</source>
        <translation>Ctrl+,</translation>
    </message>
    <message>
        <source>Support</source>
        <translation>Support</translation>
    </message>
    <message>
        <source>F1</source>
        <translation>F1</translation>
    </message>
    <message>
        <source>Leave feedback</source>
        <translation>Feedback geben</translation>
    </message>
    <message>
        <source>Connection log</source>
        <translation>Verbindungsprotokoll</translation>
    </message>
    <message>
        <source>Ctrl+L</source>
        <translation>Ctrl+L</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über VorlenVPN</translation>
    </message>
    <message>
        <source>Ctrl+I</source>
        <translation>Ctrl+I</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Anzeigen</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Waiting for
internet connection...</source>
        <translation>Warte auf die
Internetverbindung...</translation>
    </message>
    <message>
        <source>Getting list of servers.
Please wait...</source>
        <translation>Serverliste wird geladen.
Bitte warten...</translation>
    </message>
    <message>
        <source>The VorlenVPN service did not send its server list in time (the network may be slow or offline). The list built into the program is shown instead; it may be outdated.</source>
        <translation>Der VorlenVPN-Dienst hat seine Serverliste nicht rechtzeitig gesendet (das Netzwerk ist vielleicht langsam oder getrennt). Stattdessen wird die im Programm enthaltene Liste gezeigt; sie ist möglicherweise veraltet.</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>Internet will be restored after exiting the program.</source>
        <translation>Der Internetzugang wird nach dem Beenden des Programms wiederhergestellt.</translation>
    </message>
    <message>
        <source>No matching servers for the current settings</source>
        <translation>Keine passenden Server für die aktuellen Einstellungen</translation>
    </message>
    <message>
        <source>Starting</source>
        <translation>Wird gestartet</translation>
    </message>
    <message>
        <source>Disconnecting</source>
        <translation>Wird getrennt</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Verbunden</translation>
    </message>
    <message>
        <source>Connected to %1</source>
        <translation>Verbunden mit %1</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Verbindung wird hergestellt</translation>
    </message>
    <message>
        <source>Connecting to %1</source>
        <translation>Verbindung mit %1 wird hergestellt</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Getrennt</translation>
    </message>
    <message>
        <source>New version %1 available. Download and install it?</source>
        <translation>Neue Version %1 verfügbar. Herunterladen und installieren?</translation>
    </message>
    <message>
        <source>No web browser could be opened. Get the new version from %1</source>
        <translation>Es konnte kein Webbrowser geöffnet werden. Die neue Version gibt es unter %1</translation>
    </message>
    <message>
        <source>Error downloading file, please contact support</source>
        <translation>Fehler beim Herunterladen der Datei, bitte wenden Sie sich an den Support</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>VPN connection is active. Disconnect and exit?</source>
        <translation>Die VPN-Verbindung ist aktiv. Trennen und beenden?</translation>
    </message>
    <message>
        <source>The internet connection could not be restored. It will be tried again at the next connect and at the next start.</source>
        <translation>Der Internetzugang konnte nicht wiederhergestellt werden. Beim nächsten Verbinden und beim nächsten Start wird es erneut versucht.</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>Verbindung wird wiederhergestellt...</translation>
    </message>
    <message>
        <source>Reconnecting to %1...</source>
        <translation>Verbindung mit %1 wird wiederhergestellt...</translation>
    </message>
</context>
<context>
    <name>NmDialUp</name>
    <message>
        <source>NetworkManager refused the request: access denied.</source>
        <translation>NetworkManager hat die Anfrage abgelehnt: Zugriff verweigert.</translation>
    </message>
    <message>
        <source>The connection does not exist.</source>
        <translation>Die Verbindung existiert nicht.</translation>
    </message>
    <message>
        <source>A parameter is not valid.</source>
        <translation>Ein Parameter ist ungültig.</translation>
    </message>
    <message>
        <source>The buffer is too small.</source>
        <translation>Der Puffer ist zu klein.</translation>
    </message>
    <message>
        <source>The VPN connection profile was not found.</source>
        <translation>Das VPN-Verbindungsprofil wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>The connection was closed by the network.</source>
        <translation>Die Verbindung wurde vom Netzwerk getrennt.</translation>
    </message>
    <message>
        <source>The connection was closed by the user.</source>
        <translation>Die Verbindung wurde vom Benutzer getrennt.</translation>
    </message>
    <message>
        <source>The VPN plugin is not available.</source>
        <translation>Das VPN-Plugin ist nicht verfügbar.</translation>
    </message>
    <message>
        <source>The VPN server did not respond.</source>
        <translation>Der VPN-Server hat nicht geantwortet.</translation>
    </message>
    <message>
        <source>Access was denied because the username or password is not valid.</source>
        <translation>Der Zugriff wurde verweigert, weil Benutzername oder Passwort ungültig ist.</translation>
    </message>
    <message>
        <source>NetworkManager cannot be reached.</source>
        <translation>NetworkManager ist nicht erreichbar.</translation>
    </message>
    <message>
        <source>The VPN connection could not be established.</source>
        <translation>Die VPN-Verbindung konnte nicht hergestellt werden.</translation>
    </message>
    <message>
        <source>Error %1.</source>
        <extracomment>%1 is the error&apos;s number</extracomment>
        <translation>Fehler %1.</translation>
    </message>
</context>
<context>
    <name>OVPNConfigs</name>
    <message>
        <source>Wrong configuration for servers. Please contact support.</source>
        <translation>Die Serverkonfiguration ist fehlerhaft. Bitte wenden Sie sich an den Support.</translation>
    </message>
    <message>
        <source>Can&apos;t create temprary directory</source>
        <translation>Das temporäre Verzeichnis kann nicht angelegt werden</translation>
    </message>
    <message>
        <source>Error with code 10. Please contact support</source>
        <translation>Fehler mit Code 10. Bitte wenden Sie sich an den Support</translation>
    </message>
    <message>
        <source>Can&apos;t create temp file</source>
        <translation>Die temporäre Datei kann nicht angelegt werden</translation>
    </message>
    <message>
        <source>gzip error (not found or error)</source>
        <translation>gzip-Fehler (nicht gefunden oder fehlerhaft)</translation>
    </message>
    <message>
        <source>tar error (not found or error)</source>
        <translation>tar-Fehler (nicht gefunden oder fehlerhaft)</translation>
    </message>
    <message>
        <source>256 BIT</source>
        <translation>256 BIT</translation>
    </message>
    <message>
        <source>128 BIT</source>
        <translation>128 BIT</translation>
    </message>
</context>
<context>
    <name>PopupWidgetConnected</name>
    <message>
        <source>Connected</source>
        <translation>Verbunden</translation>
    </message>
    <message>
        <source>More &gt;</source>
        <translation>Mehr &gt;</translation>
    </message>
    <message>
        <source>Connected to %1</source>
        <translation>Verbunden mit %1</translation>
    </message>
</context>
<context>
    <name>PopupWidgetDisconnected</name>
    <message>
        <source>Disconnected</source>
        <translation>Getrennt</translation>
    </message>
    <message>
        <source>More &gt;</source>
        <translation>Mehr &gt;</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Can&apos;t start more than one instance of the VorlenVPN.</source>
        <translation>VorlenVPN kann nicht mehrfach gestartet werden.</translation>
    </message>
</context>
<context>
    <name>SelectServerWidget</name>
    <message>
        <source>      Server Location</source>
        <translation>      Serverstandort</translation>
    </message>
    <message>
        <source>Region</source>
        <translation>Region</translation>
    </message>
    <message>
        <source>Only Favorites</source>
        <translation>Nur Favoriten</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Standort</translation>
    </message>
    <message>
        <source>Ping</source>
        <translation>Ping</translation>
    </message>
    <message>
        <source>Sort by location</source>
        <translation>Nach Standort sortieren</translation>
    </message>
    <message>
        <source>Sort by ping</source>
        <translation>Nach Ping sortieren</translation>
    </message>
    <message>
        <source>Servers</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Refresh ping</source>
        <translation>Ping aktualisieren</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>Back to the connect panel (Esc)</source>
        <translation>Zurück zur Verbindungsseite (Esc)</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Alle</translation>
    </message>
    <message>
        <source>sorted ascending</source>
        <translation>aufsteigend sortiert</translation>
    </message>
    <message>
        <source>sorted descending</source>
        <translation>absteigend sortiert</translation>
    </message>
    <message>
        <source>Enter or Space chooses the server, * marks it as a favorite</source>
        <translation>Eingabe oder Leertaste wählt den Server, * markiert ihn als Favoriten</translation>
    </message>
</context>
<context>
    <name>ServersModel</name>
    <message>
        <source>%1 ms</source>
        <extracomment>A ping time; %1 is the number of milliseconds</extracomment>
        <translation>%1 ms</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Standort</translation>
    </message>
    <message>
        <source>Ping</source>
        <translation>Ping</translation>
    </message>
</context>
<context>
    <name>ShowLog</name>
    <message>
        <source>View Logs</source>
        <translation>Protokoll anzeigen</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Connection log</source>
        <translation>Verbindungsprotokoll</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Save...</source>
        <translation>Speichern...</translation>
    </message>
    <message>
        <source>Save the connection log</source>
        <translation>Verbindungsprotokoll speichern</translation>
    </message>
    <message>
        <source>Text files (*.txt);;All files (*)</source>
        <translation>Textdateien (*.txt);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>The log could not be saved to %1: %2</source>
        <translation>Das Protokoll konnte nicht unter %1 gespeichert werden: %2</translation>
    </message>
</context>
<context>
    <name>SplashWidget</name>
    <message>
        <source>Getting list of servers.
Please wait...</source>
        <translation>Serverliste wird geladen.
Bitte warten...</translation>
    </message>
</context>
<context>
    <name>ToolButtonConnect</name>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
</context>
<context>
    <name>WinDialUp</name>
    <message>
        <source>error %1</source>
        <translation>Fehler %1</translation>
    </message>
</context>
<context>
    <name>codes</name>
    <message>
        <source>SHARED</source>
        <translation>GETEILT</translation>
    </message>
    <message>
        <source>Shared</source>
        <translation>Geteilt</translation>
    </message>
    <message>
        <source>PUBLIC</source>
        <translation>ÖFFENTLICH</translation>
    </message>
    <message>
        <source>Public</source>
        <translation>Öffentlich</translation>
    </message>
    <message>
        <source>MODULATING</source>
        <translation>WECHSELND</translation>
    </message>
    <message>
        <source>Modulating</source>
        <translation>Wechselnd</translation>
    </message>
    <message>
        <source>DEDICATED</source>
        <translation>DEDIZIERT</translation>
    </message>
    <message>
        <source>Dedicated</source>
        <translation>Dediziert</translation>
    </message>
</context>
<context>
    <name>connectionlog</name>
    <message>
        <source>connecting</source>
        <translation>verbindet</translation>
    </message>
    <message>
        <source>looking up the server</source>
        <translation>sucht den Server</translation>
    </message>
    <message>
        <source>connecting over TCP</source>
        <translation>verbindet über TCP</translation>
    </message>
    <message>
        <source>waiting for the server</source>
        <translation>wartet auf den Server</translation>
    </message>
    <message>
        <source>checking the account</source>
        <translation>prüft das Konto</translation>
    </message>
    <message>
        <source>waiting for the account check</source>
        <translation>wartet auf die Kontoprüfung</translation>
    </message>
    <message>
        <source>getting the settings from the server</source>
        <translation>holt die Einstellungen vom Server</translation>
    </message>
    <message>
        <source>setting up the tunnel address</source>
        <translation>richtet die Tunneladresse ein</translation>
    </message>
    <message>
        <source>adding routes</source>
        <translation>fügt Routen hinzu</translation>
    </message>
    <message>
        <source>connected</source>
        <translation>verbunden</translation>
    </message>
    <message>
        <source>reconnecting</source>
        <translation>verbindet neu</translation>
    </message>
    <message>
        <source>ending</source>
        <translation>beendet</translation>
    </message>
    <message>
        <source>State: %1</source>
        <translation>Status: %1</translation>
    </message>
</context>
<context>
    <name>support::TicketDialog</name>
    <message>
        <source>Error during send feedback. Please try again</source>
        <translation>Fehler beim Senden. Bitte versuchen Sie es erneut</translation>
    </message>
    <message>
        <source>Invalid answer from server. Please contact support</source>
        <translation>Ungültige Antwort vom Server. Bitte wenden Sie sich an den Support</translation>
    </message>
</context>
</TS>
