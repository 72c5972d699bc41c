// The page side of the launcher's movie player: loads the movie into the player, carries the
// movie's external-interface calls and FSCommands to the launcher, and hands the launcher's
// calls to the functions that the movie has registered.
"use strict";
(() => {
    // The page's settings are data, not script: the page runs no inline script.
    const config = JSON.parse(document.getElementById("launcher-player-config").textContent);
    const base = config.base;

    // Steps of a start, with the time since the epoch in milliseconds, for the log: how long
    // each step of the way to the movie takes (bench/game-window reads them).
    function mark(step) {
        console.info(`timeline: ${step} at ${(performance.timeOrigin + performance.now()).toFixed(1)}`);
    }
    mark("page loaded");

    // The player compiles its WebAssembly with one of these; the step ends when it resolves.
    for (const name of ["instantiateStreaming", "instantiate", "compileStreaming", "compile"]) {
        const original = WebAssembly[name];
        if (typeof original === "function") {
            WebAssembly[name] = function(...args) {
                mark(`WebAssembly ${name} started`);
                return original.apply(this, args).then((result) => {
                    mark("WebAssembly compiled");
                    return result;
                });
            };
        }
    }

    // The engine's fetch() refuses the launcher's own scheme (app:), and the player fetches
    // its WebAssembly with it: such requests go through XMLHttpRequest instead. A page served
    // at an http or https origin fetches as usual.
    const nativeFetch = window.fetch.bind(window);
    const fetchRefused = location.protocol !== "http:" && location.protocol !== "https:";
    window.fetch = (input, init) => {
        const url = new URL(input instanceof Request ? input.url : String(input), location.href);
        if (!fetchRefused || url.protocol !== location.protocol) {
            return nativeFetch(input, init);
        }
        const wasm = url.pathname.endsWith(".wasm");
        if (wasm) {
            mark("WebAssembly requested");
        }
        return new Promise((resolve, reject) => {
            const request = new XMLHttpRequest();
            request.open("GET", url.href);
            request.responseType = "arraybuffer";
            request.onload = () => {
                if (request.status !== 200) {
                    reject(new TypeError(`${url.href}: ${request.status}`));
                    return;
                }
                if (wasm) {
                    mark("WebAssembly fetched");
                }
                const type = wasm
                    ? "application/wasm"
                    : request.getResponseHeader("Content-Type") || "application/octet-stream";
                resolve(new Response(request.response, {headers: {"Content-Type": type}}));
            };
            request.onerror = () => reject(new TypeError(`${url.href}: not loaded`));
            request.send();
        });
    };

    // Tells the launcher at once, before the movie goes on. The page's key, which no movie
    // knows, tells the launcher that the page's own script asks.
    function tell(what, text) {
        const request = new XMLHttpRequest();
        request.open("GET", `${base}${config.key}/${what}?${encodeURIComponent(text)}`, false);
        try {
            request.send();
        } catch (error) {
            // The window is closing.
        }
    }

    // Values in the external-interface XML, as the Flash Player writes them.
    function escapeXml(text) {
        return String(text).replace(/[&<>"']/g, (c) => ({
            "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&apos;",
        })[c]);
    }
    function encodeValue(value) {
        if (typeof value === "string") {
            return `<string>${escapeXml(value)}</string>`;
        }
        if (typeof value === "number") {
            return `<number>${value}</number>`;
        }
        if (value === true || value === false) {
            return `<${value}/>`;
        }
        if (value === undefined) {
            return "<undefined/>";
        }
        if (value === null || typeof value !== "object") {
            return "<null/>";
        }
        const properties = Array.isArray(value)
            ? value.map((item, index) => [index, item])
            : Object.entries(value);
        const inner = properties
            .map(([id, item]) => `<property id="${escapeXml(id)}">${encodeValue(item)}</property>`)
            .join("");
        return Array.isArray(value) ? `<array>${inner}</array>` : `<object>${inner}</object>`;
    }
    let called = false;
    function callLauncher(name, values) {
        if (!called) {
            called = true;
            mark("movie's first call");
        }
        tell("call", `<invoke name="${escapeXml(name)}" returntype="xml"><arguments>` +
            values.map(encodeValue).join("") + "</arguments></invoke>");
        return undefined;
    }

    // The player evaluates the function name of an external-interface call as script, the way
    // a browser host of the Flash Player did. Here every such call goes to the launcher as
    // the request text the Flash Player hands its host, whatever the name; a movie never runs
    // script in this page.
    const externalCall = /^return \(([\s\S]*)\)\(\.\.\.arguments\);$/;
    function externalCallFunction(args) {
        const match = args.length === 1 && typeof args[0] === "string" && externalCall.exec(args[0]);
        if (!match) {
            return null;
        }
        const name = match[1];
        return function() {
            return callLauncher(name, Array.from(arguments));
        };
    }
    window.Function = new Proxy(window.Function, {
        apply(target, self, args) {
            return externalCallFunction(args) || Reflect.apply(target, self, args);
        },
        construct(target, args, newTarget) {
            return externalCallFunction(args) || Reflect.construct(target, args, newTarget);
        },
    });

    // Calls of the launcher wait, in order, until the movie has registered the function; a
    // call whose function stays unregistered for config.callWaitMs is dropped.
    const pending = [];
    let player = null;
    let flushTimer = null;
    function flush() {
        while (pending.length > 0) {
            const call = pending[0];
            if (player && typeof player[call.name] === "function") {
                pending.shift();
                try {
                    player[call.name](...call.values);
                } catch (error) {
                    // Errors of the movie's function are its own.
                }
            } else if (performance.now() - call.since > config.callWaitMs) {
                pending.shift();
            } else {
                break;
            }
        }
        if (pending.length > 0 && flushTimer === null) {
            flushTimer = setTimeout(() => {
                flushTimer = null;
                flush();
            }, 25);
        }
    }

    window.launcherPlayer = {
        callMovie(name, values) {
            pending.push({name, values, since: performance.now()});
            flush();
        },
        play() {
            player?.ruffle().resume();
        },
        stop() {
            player?.ruffle().pause();
        },
    };

    window.RufflePlayer = window.RufflePlayer || {};
    window.RufflePlayer.config = {
        publicPath: config.publicPath,
        polyfills: false,
        autoplay: "on",
        unmuteOverlay: "hidden",
        splashScreen: false,
        contextMenu: "off",
        showSwfDownload: false,
        openUrlMode: "deny",
        letterbox: "on",
        warnOnUnsupportedContent: false,
        allowScriptAccess: true,
        allowNetworking: "all",
        socketProxy: config.socketProxy,
        backgroundColor: config.backgroundColor,
    };

    // An empty movie (a header, one frame, the end): loading it makes the player compile its
    // WebAssembly, so that a page prepared ahead of time plays the real movie at once.
    const emptyMovie = new Uint8Array([
        0x46, 0x57, 0x53, 0x0a, 0x19, 0x00, 0x00, 0x00, 0x78, 0x00, 0x07, 0xd0, 0x00,
        0x00, 0x17, 0x70, 0x00, 0x00, 0x18, 0x01, 0x00, 0x40, 0x00, 0x00, 0x00,
    ]);

    function createPlayer() {
        player = window.RufflePlayer.newest().createPlayer();
        player.id = "movie";
        player.onFSCommand = (command, args) => {
            tell("fscommand", JSON.stringify([String(command), String(args)]));
            return true;
        };
        document.body.appendChild(player);
    }

    // Each movie gets a player element of its own: an instance that loads a second movie may
    // still run callbacks of its first one.
    async function loadMovie(socketProxy) {
        player?.remove();
        createPlayer();
        // The player draws a frame at each animation frame once it has read the movie's
        // header: the second animation frame after that shows the movie's first frame.
        const shown = player;
        shown.addEventListener("loadedmetadata", () => {
            mark("movie header read");
            requestAnimationFrame(() => requestAnimationFrame(() => {
                if (shown === player) {
                    tell("state", "drawn");
                }
            }));
        }, {once: true});
        try {
            const movie = await fetch(`${base}movie.swf`);
            const data = await movie.arrayBuffer();
            mark("movie bytes handed over");
            await player.ruffle().load({data, socketProxy});
            mark("movie loaded");
            tell("state", "loaded");
        } catch (error) {
            tell("state", `failed: ${error}`);
        }
        flush();
    }

    // Compiles the player with the empty movie, then lets that instance go: the compiled
    // module stays with the page for the real movie's instance.
    async function prepare() {
        createPlayer();
        try {
            await player.ruffle().load({data: emptyMovie.buffer});
            mark("player created");
            player.remove();
            player = null;
            tell("state", "prepared");
        } catch (error) {
            tell("state", `failed: ${error}`);
        }
    }

    // Plays the movie in a prepared page. Calls asked for meanwhile wait for its functions.
    window.launcherPlayer.loadMovie = loadMovie;

    window.addEventListener("DOMContentLoaded", () => {
        if (config.prepareOnly) {
            prepare();
        } else {
            loadMovie(config.socketProxy);
        }
    });

})();
