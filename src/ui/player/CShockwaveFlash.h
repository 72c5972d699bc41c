#pragma once

#include <QByteArray>
#include <QColor>
#include <QStringList>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ui/model/PlayerPage.h"

class QWebEngineView;

namespace launcher::ui {

class MovieSchemeRegistration;

// A Flash movie player control: a web view running the player's web build on a page that the
// program serves itself. Movies are loaded from bytes, never from an address.
//
//   CShockwaveFlash movie(window);
//   movie.SetSocketProxyPort(port);      // the movie's sockets to 127.0.0.1:port
//   connect(&movie, &CShockwaveFlash::FlashCall, ...);
//   movie.LoadMovieFromFile(path);
//   movie.CallFunction(invokeXml);       // reaches the movie once it registered the function
//
// Everything runs on the GUI thread.
class CShockwaveFlash : public QWidget {
    Q_OBJECT

public:
    explicit CShockwaveFlash(QWidget* parent);
    ~CShockwaveFlash() override;

    // Loads the movie and starts it, reading it the way the player's stream loader reads a
    // movie in memory. False, with the player left empty, for no bytes. The bytes are copied.
    bool LoadMovieFromBytes(const unsigned char* data, size_t size);
    // Reads the whole file and loads it; false, with the player left empty, when it cannot be
    // read or is empty.
    bool LoadMovieFromFile(const std::filesystem::path& file);

    // Loads the page and the player ahead of the movie (the player compiles itself meanwhile),
    // so that a movie loaded later plays sooner. Does nothing once a movie is loaded.
    void Prepare();
    // The prepared player is ready for a movie.
    bool IsPrepared() const { return prepared; }

    void Play();
    void Stop();
    bool IsPlaying() const { return playing; }
    // Calls a function that the movie registered for its host, given as the external
    // interface's invoke XML (<invoke name="F"><arguments><string>..</string>..</arguments>
    // </invoke>; only string arguments are passed). The call waits until the movie has
    // registered the function and is dropped when it never does; it returns nothing.
    void CallFunction(const std::string& invokeXml);
    // Movies loaded from bytes have no local origin whose sandbox could be lifted: nothing to
    // do with this player.
    void DisableLocalSecurity() {}

    // The movie's sockets to 127.0.0.1 at this port reach the local resource server through its
    // WebSocket transport; no other socket is carried. Takes effect at the next load.
    void SetSocketProxyPort(int port) { socketProxyPort = port; }
    // The colour shown where the movie draws nothing, until the movie sets its own.
    // Also the colour that covers the player until the movie's first frame is drawn.
    void SetBackgroundColor(const QColor& color);
    // The loaded movie's first frame is on screen; until then the player shows its background
    // colour only.
    bool IsFrameDrawn() const { return frameDrawn; }

    // The web view that shows the movie and receives its input.
    QWebEngineView* View() const { return view; }

    // For the scheme handler.
    QByteArray Movie() const { return movie; }
    QByteArray PageHtml() const;
    // The secret of the page loaded last: its script's calls carry it.
    const std::string& PageKey() const { return pageKey; }
    void HandlePageRequest(PlayerRequest::Kind what, const QString& text);

Q_SIGNALS:
    // The movie called an external-interface function: the request as the invoke XML that the
    // Flash Player hands its host. Delivered after the page's call has returned.
    void FlashCall(const std::string& request);
    void FSCommand(const std::string& command, const std::string& args);
    // The movie was loaded and runs (true), or could not be loaded (false).
    void MovieLoaded(bool loaded);
    // The loaded movie's first frame is on screen.
    void FirstFrameDrawn();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void StartPage();
    // Plays the movie in the prepared page.
    void StartMovieInPreparedPage();
    void RunWhenPageReady(const QString& script);

    QWebEngineView* view;
    // Lies over the view in the background colour until the movie's first frame is drawn: the
    // page and the player show nothing of their own before it.
    QWidget* cover;
    std::unique_ptr<MovieSchemeRegistration> registration;
    QByteArray movie;
    int socketProxyPort = 0;
    std::string pageKey;
    QColor background = Qt::black;
    bool playing = false;
    bool frameDrawn = false;
    bool pageReady = false;
    // The page was loaded by Prepare: the player runs without a movie (prepared once it says so).
    bool preparing = false;
    bool prepared = false;
    // A movie arrived while the page was being prepared.
    bool movieWaiting = false;
    // Scripts for the page that was loading when they were asked for.
    QStringList waitingScripts;
};

}  // namespace launcher::ui
