#pragma once

#include <QUrl>
#include <string>

class QWebEngineProfile;

namespace launcher::ui {

class CShockwaveFlash;

// The launcher's own URL scheme, from which the movie players' pages, the player's files and
// the movies are served out of the program. Pages at kMovieOrigin are the only web pages the
// local resource server accepts WebSocket connections from.
inline constexpr char kMovieScheme[] = "app";
inline constexpr char kMovieOrigin[] = "app://game";

// Makes the scheme known to the web engine; call it once before the QApplication is made.
void RegisterMovieScheme();

// Serves one player's page and movie, and carries its page's calls to it, until the player is
// destroyed. The handler is installed in the player's profile on first use.
class MovieSchemeRegistration {
public:
    MovieSchemeRegistration(CShockwaveFlash& player, QWebEngineProfile& profile);
    ~MovieSchemeRegistration();
    MovieSchemeRegistration(const MovieSchemeRegistration&) = delete;
    MovieSchemeRegistration& operator=(const MovieSchemeRegistration&) = delete;

    // The address of the player's page.
    QUrl PageUrl() const;
    // The folder of the page, its movie and its calls ("app://game/N/").
    std::string PageBase() const;

private:
    int id;
};

}  // namespace launcher::ui
