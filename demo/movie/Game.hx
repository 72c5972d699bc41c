import ResourceProtocol;
import flash.Lib;
import flash.display.Bitmap;
import flash.display.GradientType;
import flash.display.Loader;
import flash.display.Shape;
import flash.display.Sprite;
import flash.display.StageAlign;
import flash.display.StageScaleMode;
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.external.ExternalInterface;
import flash.geom.Matrix;
import flash.text.TextField;

/**
	The demo game: the movie the demo launcher plays in its game window. It shows what the
	launcher hands to a game and fetches two of its resources through the launcher's resource
	server:

	- `_InitGameParams(flashVars)`: shows the flash variables, connects to 127.0.0.1 on their
	  `connectPort`, speaks the resource protocol and fetches `ui/banner.png` (shown as a picture)
	  and `ui/welcome.txt` (shown as text); every step appears on screen.
	- `ClientCallJs(event, values...)`: shows the last page event; event 5 is the machine
	  identity the movie asks for with page command 7.
	- Page commands: 6 sets the caption band once the launcher has said hello; the buttons enter
	  full screen (10, 5), leave it (10, 4) and close the game (1).
	- Reports for the launcher's tests, page command 0 (ignored by the launcher): "resource",
	  name, byte count for each file that arrived; "error", what for anything that failed.
**/
class Game extends Sprite {
	static inline var MARGIN = 16;
	static inline var HEADER_HEIGHT = 76;
	static inline var BUTTON_HEIGHT = 34;
	// Below the banner: two lines of the welcome text.
	static inline var WELCOME_ROOM = 60;
	static inline var OK_COLOUR = 0x7ee2a8;
	static inline var INFO_COLOUR = 0xc9d6e8;
	static inline var ERROR_COLOUR = 0xff7b7b;
	static inline var DIM_COLOUR = 0x7f93b0;

	static final BUTTON_LOOK:Button.ButtonLook = {
		face: 0x243b63,
		hover: 0x31558f,
		pressed: 0x1a2c4b,
		border: 0x5d84c2,
		text: 0xf0f4fa,
	};
	static final CLOSE_LOOK:Button.ButtonLook = {
		face: 0x6b2330,
		hover: 0x8f2f40,
		pressed: 0x511a24,
		border: 0xc25d6d,
		text: 0xfaf0f2,
	};

	// The resources the game asks for; the number travels in the request and its answer.
	static final RESOURCES = [{number: 1, name: "ui/banner.png"}, {number: 2, name: "ui/welcome.txt"}];

	var background = new Shape();
	var header = new Shape();
	var title:TextField;
	var subtitle:TextField;
	var buttons:Array<Button> = [];
	var connectionPanel = new Panel("Connection");
	var statusField:TextField;
	var launcherPanel = new Panel("From the launcher");
	var launcherField:TextField;
	var resourcesPanel = new Panel("Game resources");
	var bannerLoader:Null<Loader> = null;
	var bannerPlaceholder:TextField;
	var welcomeField:TextField;

	var connection:Null<ResourceConnection> = null;
	var started = false;
	var flashVars:Array<{key:String, value:String}> = [];
	var identity = "not asked yet";
	var lastEvent = "none yet";
	var statusLines:Array<String> = [];
	var received = 0;
	var pending:Array<String> = [];

	static function main() {
		Lib.current.addChild(new Game());
	}

	public function new() {
		super();
		var stage = Lib.current.stage;
		stage.scaleMode = StageScaleMode.NO_SCALE;
		stage.align = StageAlign.TOP_LEFT;

		addChild(background);
		addChild(header);
		title = Ui.label("DEMO GAME", 28, 0xf2c14e, true);
		subtitle = Ui.label("A Flash game served by its launcher", 13, 0x9fb3c8);
		addChild(title);
		addChild(subtitle);
		buttons = [
			new Button("Full screen", BUTTON_LOOK, 13, function() call("JsCallClient", ["10", "5"])),
			new Button("Window", BUTTON_LOOK, 13, function() call("JsCallClient", ["10", "4"])),
			new Button("Close game", CLOSE_LOOK, 13, function() call("JsCallClient", ["1"])),
		];
		for (button in buttons)
			addChild(button);

		addChild(connectionPanel);
		statusField = Ui.block(13, INFO_COLOUR);
		addChild(statusField);
		addChild(launcherPanel);
		launcherField = Ui.block(13, INFO_COLOUR);
		addChild(launcherField);
		addChild(resourcesPanel);
		bannerPlaceholder = Ui.block(13, DIM_COLOUR);
		bannerPlaceholder.text = "The banner (ui/banner.png) appears here once the launcher has served it.";
		addChild(bannerPlaceholder);
		welcomeField = Ui.block(15, 0xf0f4fa);
		addChild(welcomeField);

		stage.addEventListener(Event.RESIZE, function(_) layout());

		if (ExternalInterface.available) {
			try {
				ExternalInterface.addCallback("_InitGameParams", onInitGameParams);
				ExternalInterface.addCallback("ClientCallJs", Reflect.makeVarArgs(onPageEvent));
				status(INFO_COLOUR, "waiting for the launcher's game parameters");
			} catch (e:Dynamic) {
				status(ERROR_COLOUR, 'cannot register the callbacks: $e');
			}
		} else {
			status(ERROR_COLOUR, "no external interface: this movie runs in the launcher's game window");
		}
		showLauncherFacts();
		layout();
	}

	// ---- the launcher's calls ----

	function onInitGameParams(text:Dynamic) {
		if (started) {
			status(INFO_COLOUR, "game parameters received again: kept the first ones");
			return;
		}
		started = true;
		flashVars = parseFlashVars(text == null ? "" : Std.string(text));
		status(OK_COLOUR, 'game parameters received (${flashVars.length} flash variables)');
		identity = "asked the launcher (page command 7)";
		call("JsCallClient", ["7"]);
		showLauncherFacts();

		var port = parsePort(valueOf("connectPort"));
		if (port == null) {
			fail("the flash variables hold no usable connectPort");
			return;
		}
		subtitle.text = 'A Flash game served by its launcher on port $port';
		connect(port);
		layout();
	}

	function onPageEvent(values:Array<Dynamic>):Dynamic {
		var texts = [for (value in values) value == null ? "" : Std.string(value)];
		var event = texts.length > 0 ? texts[0] : "";
		var rest = texts.slice(1);
		switch (event) {
			case "1":
				lastEvent = "close request: the game closes";
				// Not from inside the launcher's own call.
				haxe.Timer.delay(function() call("JsCallClient", ["1"]), 0);
			case "2":
				lastEvent = 'right button down at ${rest.join(", ")}';
			case "3":
				lastEvent = 'right button up at ${rest.join(", ")}';
			case "5":
				identity = 'MAC ${at(rest, 0)}, IP ${at(rest, 1)}, from "${rest.slice(2).join(",")}"';
				lastEvent = "machine identity";
			case "6":
				var index = Std.parseInt(at(rest, 0));
				lastEvent = index != null ? 'function key F${index + 1}' : "function key";
			default:
				lastEvent = 'event $event ${rest.join(", ")}';
		}
		showLauncherFacts();
		return null;
	}

	// ---- the resource server ----

	function connect(port:Int) {
		status(INFO_COLOUR, 'connecting to 127.0.0.1:$port');
		pending = [for (resource in RESOURCES) resource.name];
		var connection = new ResourceConnection();
		this.connection = connection;
		connection.onConnected = function() {
			status(OK_COLOUR, 'socket open to 127.0.0.1:$port; sent the client hello');
		};
		// The player may report a socket as open before its proxy has reached the launcher: the
		// server's hello is what shows the game is connected.
		connection.onHello = function() {
			status(OK_COLOUR, "server hello received: connected to the launcher");
			call("JsCallClient", ["6", 'Demo game - connected on port $port']);
			for (resource in RESOURCES) {
				try {
					connection.getFile(resource.number, resource.name, resource.name);
					status(INFO_COLOUR, 'asked for ${resource.name}');
				} catch (e:Dynamic) {
					fail('cannot ask for ${resource.name}: $e');
				}
			}
		};
		connection.onReceived = function(total) {
			received = total;
			showStatus();
		};
		connection.onFile = onFile;
		connection.onError = fail;
		connection.onClosed = function() {
			status(INFO_COLOUR, "the launcher closed the connection");
			if (pending.length > 0)
				fail('the connection closed before ${pending.join(", ")} arrived');
		};
		connection.connect(port);
	}

	function onFile(answer:FileAnswer) {
		var name = null;
		for (resource in RESOURCES)
			if (resource.number == answer.param1 && resource.name == answer.text)
				name = resource.name;
		if (name == null || pending.indexOf(name) < 0) {
			status(ERROR_COLOUR, 'an answer to nothing asked: ${answer.param1} "${answer.text}"');
			return;
		}
		pending.remove(name);
		if (answer.failed) {
			fail('$name was not delivered (the content server sent ${answer.size} bytes for ${answer.url})');
			return;
		}
		status(OK_COLOUR, '$name: ${answer.size} bytes');
		call("JsCallClient", ["0", "resource", name, Std.string(answer.size)]);
		if (name == "ui/banner.png")
			showBanner(answer.content);
		else
			welcomeField.text = StringTools.trim(answer.content.toString());
		if (pending.length == 0) {
			status(OK_COLOUR, "all resources arrived");
			revealGift();
		}
		layout();
	}

	// The launcher's gift pill (a type-13 game button) stays hidden until the game reveals it with
	// its address (page command 8).
	function revealGift() {
		var gift = valueOf("gift");
		if (gift != null && gift != "") {
			call("JsCallClient", ["8", gift]);
			status(OK_COLOUR, "gift revealed in the launcher's caption band");
		}
	}

	function showBanner(content:haxe.io.Bytes) {
		var loader = new Loader();
		loader.contentLoaderInfo.addEventListener(Event.COMPLETE, function(_) {
			if (Std.isOfType(loader.content, Bitmap))
				(cast loader.content : Bitmap).smoothing = true;
			bannerLoader = loader;
			addChild(loader);
			bannerPlaceholder.visible = false;
			status(OK_COLOUR, 'ui/banner.png shown (${Std.int(loader.content.width)} x ${Std.int(loader.content.height)})');
			layout();
		});
		loader.contentLoaderInfo.addEventListener(IOErrorEvent.IO_ERROR, function(e:IOErrorEvent) {
			fail('ui/banner.png cannot be shown (${e.text})');
		});
		try {
			loader.loadBytes(content.getData());
		} catch (e:Dynamic) {
			fail('ui/banner.png cannot be shown ($e)');
		}
	}

	function fail(what:String) {
		status(ERROR_COLOUR, what);
		call("JsCallClient", ["0", "error", what]);
	}

	// ---- what is shown ----

	function status(colour:Int, text:String) {
		var mark = colour == ERROR_COLOUR ? "[!!]" : colour == OK_COLOUR ? "[ok]" : "[..]";
		statusLines.push(Ui.coloured(mark + " " + text, colour));
		if (statusLines.length > 40)
			statusLines.shift();
		showStatus();
	}

	function showStatus() {
		var summary = connection == null ? "not connected" : '127.0.0.1:${connection.port}, $received bytes received';
		statusField.htmlText = Ui.coloured(summary, DIM_COLOUR) + "<br>" + statusLines.join("<br>");
		statusField.scrollV = statusField.maxScrollV;
	}

	function showLauncherFacts() {
		var html = [Ui.coloured("Flash variables", DIM_COLOUR)];
		if (flashVars.length == 0)
			html.push(Ui.escape(started ? "(none)" : "(not received yet)"));
		for (pair in flashVars)
			html.push(Ui.coloured(pair.key, 0xf2c14e) + " = " + Ui.escape(pair.value));
		html.push("");
		html.push(Ui.coloured("Machine identity", DIM_COLOUR));
		html.push(Ui.escape(identity));
		html.push("");
		html.push(Ui.coloured("Last page event", DIM_COLOUR));
		html.push(Ui.escape(lastEvent));
		launcherField.htmlText = html.join("<br>");
	}

	function layout() {
		var stage = Lib.current.stage;
		var width = Math.max(stage.stageWidth, 320);
		var height = Math.max(stage.stageHeight, 240);
		drawBackground(width, height);

		// The header: title on the left, buttons on the right, or below the title when narrow.
		var gap = 10;
		var buttonsWidth = -gap * 1.0;
		for (button in buttons)
			buttonsWidth += button.naturalWidth() + gap;
		var titleWidth = Math.max(title.width, subtitle.width);
		var besideTitle = width >= 24 + titleWidth + 24 + buttonsWidth + 24;
		title.x = 24;
		title.y = 10;
		subtitle.x = 26;
		subtitle.y = title.y + title.height - 2;
		var below = subtitle.y + subtitle.height + 8;
		var headerHeight = besideTitle ? HEADER_HEIGHT : below + BUTTON_HEIGHT + 12;
		drawHeader(width, headerHeight);
		var x = besideTitle ? width - 24 - buttonsWidth : 24;
		var y = besideTitle ? (HEADER_HEIGHT - BUTTON_HEIGHT) / 2 : below;
		for (button in buttons) {
			button.setSize(button.naturalWidth(), BUTTON_HEIGHT);
			button.x = Math.round(x);
			button.y = Math.round(y);
			x += button.naturalWidth() + gap;
		}

		// The panels: two columns, or one above the other when narrow.
		var top = headerHeight + MARGIN;
		var areaWidth = width - 2 * MARGIN;
		var areaHeight = Math.max(height - top - MARGIN, 3 * (Panel.TITLE_HEIGHT + 30));
		if (areaWidth >= 700) {
			var left = Math.max(300, Math.round(areaWidth * 0.4));
			var right = areaWidth - left - MARGIN;
			var upper = Math.round((areaHeight - MARGIN) * 0.5);
			connectionPanel.place(MARGIN, top, left, upper);
			launcherPanel.place(MARGIN, top + upper + MARGIN, left, areaHeight - upper - MARGIN);
			resourcesPanel.place(MARGIN + left + MARGIN, top, right, areaHeight);
		} else {
			var panels = areaHeight - 2 * MARGIN;
			var resources = Math.round(panels * 0.4);
			var steps = Math.round(panels * 0.3);
			resourcesPanel.place(MARGIN, top, areaWidth, resources);
			connectionPanel.place(MARGIN, top + resources + MARGIN, areaWidth, steps);
			launcherPanel.place(MARGIN, top + resources + steps + 2 * MARGIN, areaWidth,
				panels - resources - steps);
		}
		fit(statusField, connectionPanel);
		statusField.scrollV = statusField.maxScrollV;
		fit(launcherField, launcherPanel);

		// The banner on top of the resources panel, scaled to its width, the welcome text below
		// with room for two lines at least.
		var area = resourcesPanel.inner;
		var bannerBottom = area.y;
		if (bannerLoader != null) {
			var natural = bannerLoader.content;
			var scale = Math.min(1.5, Math.min(area.width / natural.width, (area.height - WELCOME_ROOM) / natural.height));
			scale = Math.max(scale, 0.05);
			bannerLoader.scaleX = bannerLoader.scaleY = scale;
			bannerLoader.x = Math.round(area.x + (area.width - natural.width * scale) / 2);
			bannerLoader.y = Math.round(area.y);
			bannerBottom = bannerLoader.y + natural.height * scale;
		} else {
			bannerPlaceholder.x = area.x;
			bannerPlaceholder.y = area.y;
			bannerPlaceholder.width = area.width;
			bannerPlaceholder.height = Math.min(area.height, 40);
			bannerBottom = area.y + bannerPlaceholder.height;
		}
		welcomeField.x = area.x;
		welcomeField.y = bannerBottom + 12;
		welcomeField.width = area.width;
		welcomeField.height = Math.max(0, area.y + area.height - welcomeField.y);
	}

	static function fit(field:TextField, panel:Panel) {
		field.x = panel.inner.x;
		field.y = panel.inner.y;
		field.width = panel.inner.width;
		field.height = panel.inner.height;
	}

	function drawBackground(width:Float, height:Float) {
		var g = background.graphics;
		g.clear();
		var shade = new Matrix();
		shade.createGradientBox(width, height, Math.PI / 3);
		g.beginGradientFill(GradientType.LINEAR, [0x0b1020, 0x1c2541, 0x3a2a55], [1, 1, 1], [0, 150, 255], shade);
		g.drawRect(0, 0, width, height);
		g.endFill();
		// A field of faint stars, the same for every size.
		var seed = 12345;
		for (_ in 0...90) {
			seed = (seed * 1103515245 + 12345) & 0x7fffffff;
			var sx = (seed % 10000) / 10000;
			seed = (seed * 1103515245 + 12345) & 0x7fffffff;
			var sy = (seed % 10000) / 10000;
			seed = (seed * 1103515245 + 12345) & 0x7fffffff;
			var size = 0.6 + (seed % 100) / 60;
			g.beginFill(0xdfe8ff, 0.15 + (seed % 37) / 100);
			g.drawCircle(sx * width, sy * height, size);
			g.endFill();
		}
		// A glow along the bottom edge.
		var glow = new Matrix();
		glow.createGradientBox(width, height * 0.35, Math.PI / 2, 0, height * 0.65);
		g.beginGradientFill(GradientType.LINEAR, [0xf2c14e, 0xf2c14e], [0, 0.08], [0, 255], glow);
		g.drawRect(0, height * 0.65, width, height * 0.35);
		g.endFill();
	}

	function drawHeader(width:Float, height:Float) {
		var g = header.graphics;
		g.clear();
		var shade = new Matrix();
		shade.createGradientBox(width, height, Math.PI / 2);
		g.beginGradientFill(GradientType.LINEAR, [0x22345a, 0x131d36], [0.97, 0.97], [0, 255], shade);
		g.drawRect(0, 0, width, height);
		g.endFill();
		g.beginFill(0xf2c14e);
		g.drawRect(0, height - 2, width, 2);
		g.endFill();
	}

	// ---- helpers ----

	function valueOf(key:String):Null<String> {
		for (pair in flashVars)
			if (pair.key == key)
				return pair.value;
		return null;
	}

	static function at(values:Array<String>, index:Int):String {
		return index < values.length ? values[index] : "?";
	}

	/** The pairs of a flash variables text ("a=1&b=x%20y"), names and values URL-decoded. **/
	static function parseFlashVars(text:String):Array<{key:String, value:String}> {
		var pairs = [];
		for (part in text.split("&")) {
			if (part == "")
				continue;
			var equals = part.indexOf("=");
			var key = equals < 0 ? part : part.substr(0, equals);
			var value = equals < 0 ? "" : part.substr(equals + 1);
			pairs.push({key: decode(key), value: decode(value)});
		}
		return pairs;
	}

	static function decode(text:String):String {
		try {
			return StringTools.urlDecode(text);
		} catch (e:Dynamic) {
			return text; // a stray "%" is kept as it is
		}
	}

	/** A TCP port in decimal digits, or null. **/
	static function parsePort(text:Null<String>):Null<Int> {
		if (text == null || !~/^[0-9]{1,5}$/.match(text))
			return null;
		var port = Std.parseInt(text);
		return port != null && port >= 1 && port <= 65535 ? port : null;
	}

	/** ExternalInterface.call(name, values...); errors and a missing page are ignored. **/
	static function call(name:String, values:Array<String>):Dynamic {
		if (!ExternalInterface.available)
			return null;
		try {
			var invoke:Dynamic = untyped ExternalInterface.call;
			var args:Array<Dynamic> = [name];
			return invoke.apply(null, args.concat(values));
		} catch (e:Dynamic) {
			return null;
		}
	}
}
