# The demo's servers, sourced by scripts/demo, scripts/screenshots, bench/desktop and the movie
# tests. The caller sets root, build, pack, work, the pids array (processes to stop at exit) and a
# step function, and may set nginx_extra (directives inside nginx's server block). Afterwards port
# and base name the nginx that serves the login page, the game information, the content and the
# launcher updates, resources the folder of the published game resources, and
# package OUTPUT FIRST_URL [PAGE_SUFFIX] packages the demo launcher for it (the build's launcher,
# or the program named by launcher_program, with the movie player's files of the folder
# player_files when it is set). The demo game movie comes from the build
# ($build/demo/GameFrame.swf); work must not be $build/demo.

game_movie="$build/demo/GameFrame.swf"
if [[ ! -s "$game_movie" ]]; then
  echo "the demo game movie $game_movie is missing: cmake --build $build --target demo_movie" >&2
  exit 1
fi
rm -rf "$work"
mkdir -p "$work/www/game" "$work/www/launcher" "$work/nginx" "$work/install"

step "1. the game's resources, published for the content server (launcher-pack publish)"
resources="$work/resources"
mkdir -p "$resources/maps" "$resources/sound" "$resources/ui"
# The demo game (demo/movie/Game.hx), which fetches ui/banner.png and ui/welcome.txt.
cp "$game_movie" "$resources/GameFrame.swf"
head -c 40000 /dev/urandom > "$resources/maps/town.dat"
head -c 9000 /dev/urandom > "$resources/sound/theme.mp3"
printf 'Welcome to the demo game. These words and the banner came through the launcher.\n' \
  > "$resources/ui/welcome.txt"
# A colourful 480 x 120 banner with the game's name.
banner_font=$(fc-match -f '%{file}' 'sans:bold' 2>/dev/null || true)
convert -size 480x120 -define gradient:angle=90 gradient:'#ff8a3d-#8e44ff' \
  -fill '#ffffff28' -draw 'circle 60,30 60,85' -draw 'circle 420,100 420,150' \
  -draw 'circle 300,10 300,40' -fill '#f2c14e' -draw 'rectangle 0,114 479,119' \
  ${banner_font:+-font "$banner_font"} -pointsize 50 -gravity center \
  -fill '#2a1248' -annotate +3-1 'Demo game' -fill '#fff6e0' -annotate +0-4 'Demo game' \
  -depth 8 "PNG24:$resources/ui/banner.png"
"$pack" publish "$resources" -o "$work/www/cdn"

step "2. nginx on a free loopback port as the game, content and update server"
start_nginx() {
  local port=$1
  cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 256; }
http {
  access_log $work/nginx/access.log;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  types { text/html html; text/xml xml; text/plain txt; application/zip zip; image/png png; }
  default_type application/octet-stream;
  # Only a port in decimal digits reaches the game information document.
  map \$arg_connectPort \$demo_connect_port {
    "~^[0-9]{1,5}\$" \$arg_connectPort;
    default "";
  }
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    # The game information: the launcher asks for the game address with its resource server's
    # port appended (connectPort=PORT&clientversionz=2); the game learns it from flashVars.
    location = /game/info.xml {
      if (\$demo_connect_port = "") { return 400; }
      default_type text/xml;
      return 200 '<?xml version="1.0" encoding="utf-8"?>
<root>
  <flashVars>player=demo&amp;server=1&amp;connectPort=\$demo_connect_port&amp;gift=http%3A%2F%2F127.0.0.1%3A$port%2Fnews.html</flashVars>
  <cdnUrl>http://127.0.0.1:$port/cdn/</cdnUrl>
  <asynUrl>http://127.0.0.1:$port/game/started</asynUrl>
</root>
';
    }
    ${nginx_extra:-}
  }
}
CONF
  /usr/sbin/nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>>"$work/nginx/start.log" &
  nginx_pid=$!
  for _ in $(seq 50); do
    kill -0 "$nginx_pid" 2>/dev/null || return 1
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
for _ in $(seq 20); do
  port=$((20000 + RANDOM % 30000))
  if start_nginx "$port"; then pids+=("$nginx_pid"); break; fi
  port=""
done
[[ -n "$port" ]] || { echo "cannot start nginx (see $work/nginx/)" >&2; exit 1; }
base="http://127.0.0.1:$port"
echo "   $base"
printf '1.0\n' > "$work/www/launcher/version.txt"
printf 'ok\n' > "$work/www/game/started"
# The operator's login page in the launcher window; its "Play" link is the game address, which
# the launcher recognises by the skin's "gameheader" (/game/info.xml).
mkdir -p "$work/www/login"
cp "$root/demo/pages/login.html" "$work/www/login/index.html"
cp "$root/demo/pages/news.html" "$work/www/news.html"

package() {  # package OUTPUT FIRST_URL [PAGE_SUFFIX]: the demo skin with the server's addresses
  mkdir -p "$work/skin"
  cp "$root"/demo/skin/* "$work/skin/"
  sed -i -e "s|^firstUrl=.*|firstUrl=$2|" -e "s|^port=.*|port=$port|" \
    -e "s|http://127.0.0.1/|$base/|" -e "s|login/index.html|login/index.html${3:-}|" \
    "$work/skin/cg.txt"
  "$pack" build --launcher "${launcher_program:-$build/src/app/launcher}" --skin "$work/skin" \
    -o "$1" ${player_files:+--player "$player_files"}
}

