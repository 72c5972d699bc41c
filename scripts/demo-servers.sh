# The demo's servers, sourced by scripts/demo and scripts/screenshots. The caller sets root,
# build, pack, work, the pids array (processes to stop at exit) and a step function, and may set
# nginx_extra (directives inside nginx's server block). Afterwards port and base name the nginx
# that serves the login page, the game information, the content and the launcher updates, and
# package OUTPUT FIRST_URL [PAGE_SUFFIX] packages the demo launcher for it.

rm -rf "$work"
mkdir -p "$work/www/game" "$work/www/launcher" "$work/nginx" "$work/install"

step "1. the game's resources, published for the content server (launcher-pack publish)"
resources="$work/resources"
mkdir -p "$resources/maps" "$resources/sound" "$resources/ui"
# A minimal uncompressed movie header: the launcher treats the main movie as opaque bytes.
printf 'FWS\x08\x15\x00\x00\x00\x00\x00\x78\x00\x05\x5f\x00\x00\x0f\xa0\x00\x00\x18\x01\x00' \
  > "$resources/GameFrame.swf"
head -c 40000 /dev/urandom > "$resources/maps/town.dat"
head -c 9000 /dev/urandom > "$resources/sound/theme.mp3"
printf 'Welcome to the demo game.\n' > "$resources/ui/welcome.txt"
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
  server { listen 127.0.0.1:$port; root $work/www; ${nginx_extra:-} }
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
cat > "$work/www/game/info.xml" <<XML
<?xml version="1.0" encoding="utf-8"?>
<root>
  <flashVars>player=demo&amp;server=1</flashVars>
  <cdnUrl>$base/cdn/</cdnUrl>
  <asynUrl>$base/game/started</asynUrl>
</root>
XML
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
  "$pack" build --launcher "$build/src/app/launcher" --skin "$work/skin" -o "$1"
}

