<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>BandwidthChart</name>
    <message>
        <source>Upload: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download: </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ConnectWidget</name>
    <message>
        <source>DISCONNECTED</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CURRENT IP ADDRESS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DETECTING...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TIME CONNECTED</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>VPN PROTOCOL &amp; ENCRYPTION</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TOPOLOGY</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnecting...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CONNECTED</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DialogAbout</name>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copyright (C) VorlenVPN. All rights reserved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>VorlenVPN, Version </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DialogDownloadUpdate</name>
    <message>
        <source>VorlenVPN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading new version of VorlenVPN. Please wait...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DialogFeedback</name>
    <message>
        <source>Leave Feedback</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DialogGetUsername</name>
    <message>
        <source>Enter username and password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Username</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remember me</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Need enter username and password</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DialogRestoreInternet</name>
    <message>
        <source>VorlenVPN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>VPN connection drops and internet was killed, because Kill Switch feature is activated. What action do you want?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Restore internet and reconnect </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Restore internet </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DialogSettings</name>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authorization</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Username</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OpenVPN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>L2TP/IPSEC</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SSTP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PPTP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Topology</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shared</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Public</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modulating</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dedicated</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OpenVPN protocol</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TCP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UDP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OpenVPN port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>General</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>VPN Kill Switch</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DNS Leak Protection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>WebRTC Protection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable IPv6</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic reconnect when connection drops</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Auto connect when VorlenVPN is started</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Launch VorlenVPN on system startup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Minimize to tray after connecting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for program updates on startup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DialogSupport</name>
    <message>
        <source>Support</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Subject</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DialogUpdateAvailable</name>
    <message>
        <source>New version available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New version available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do not show this message at startup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download and install</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Skip</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>VorlenVPN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OpenVPN helper initialize error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t receive server list. Please contact support.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PopupWidgetConnected</name>
    <message>
        <source>Connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More &gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected to </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PopupWidgetDisconnected</name>
    <message>
        <source>Disconnected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More &gt;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Can&apos;t start more than one instance of the VorlenVPN.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SelectServerWidget</name>
    <message>
        <source>      Server Location</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Region</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only Favorites</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Location</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ping</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ShowLog</name>
    <message>
        <source>View Logs</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SplashWidget</name>
    <message>
        <source>Getting list of servers.
Please wait...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
