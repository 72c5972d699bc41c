import flash.Lib;
import flash.display.Sprite;
import flash.display.StageAlign;
import flash.display.StageScaleMode;
import flash.events.Event;
import flash.events.MouseEvent;
import flash.external.ExternalInterface;
import flash.net.URLLoader;
import flash.net.URLRequest;

/**
	A scriptable movie for the launcher's tests. It reports through the launcher's own bridge:
	every report is a call of JsCallClient with the command "0", which the launcher ignores and
	the tests read.

	- `_InitGameParams(s)` reports "0", "init", s.
	- `ClientCallJs(values...)` reports "0", "event", values...
	- `Perform(name, values...)` calls the page function `name` with the values (JsCallClient,
	  or any other name); `FsCommand(command, args)` raises an FSCommand.
	- `Navigate(url, target)` opens the address as getURL does; `Load(url)` reads it with a
	  URLLoader and reports "0", "loaded", url or "0", "load failed", url. What a hostile movie
	  would do: javascript: addresses, and requests to the launcher's own calls.
	- `Report()` reports "0", "report", then as decimal texts: the mouse moves seen while the left
	  button was down, the left button presses, all mouse moves.
	- Once all of these are registered it reports "0", "ready".

	The whole stage is a #3366cc rectangle with a white circle in the middle, at every size (the
	movie's own background colour is white).
**/
class Probe extends Sprite {
	static inline var FILL = 0x3366cc;

	var leftDown = false;
	var dragMoves = 0;
	var leftPresses = 0;
	var moves = 0;

	static function main() {
		Lib.current.addChild(new Probe());
	}

	public function new() {
		super();
		var stage = Lib.current.stage;
		stage.scaleMode = StageScaleMode.NO_SCALE;
		stage.align = StageAlign.TOP_LEFT;
		stage.addEventListener(Event.RESIZE, function(_) draw());
		draw();

		stage.addEventListener(MouseEvent.MOUSE_DOWN, function(_) {
			leftDown = true;
			leftPresses++;
		});
		stage.addEventListener(MouseEvent.MOUSE_UP, function(_) leftDown = false);
		stage.addEventListener(MouseEvent.MOUSE_MOVE, function(_) {
			moves++;
			if (leftDown)
				dragMoves++;
		});

		if (!ExternalInterface.available)
			return;
		ExternalInterface.addCallback("_InitGameParams", function(text:Dynamic) {
			report(["init", text]);
		});
		ExternalInterface.addCallback("ClientCallJs", Reflect.makeVarArgs(function(values) {
			report((["event"] : Array<Dynamic>).concat(values));
			return null;
		}));
		ExternalInterface.addCallback("Perform", Reflect.makeVarArgs(function(values) {
			return callPage(values);
		}));
		ExternalInterface.addCallback("FsCommand", function(command:Dynamic, args:Dynamic) {
			Lib.fscommand(Std.string(command), args == null ? "" : Std.string(args));
		});
		ExternalInterface.addCallback("Navigate", function(url:Dynamic, target:Dynamic) {
			Lib.getURL(new URLRequest(Std.string(url)), target == null ? "_self" : Std.string(target));
		});
		ExternalInterface.addCallback("Load", function(url:Dynamic) {
			var loader = new URLLoader();
			loader.addEventListener(Event.COMPLETE, function(_) report(["loaded", Std.string(url)]));
			loader.addEventListener("ioError", function(_) report(["load failed", Std.string(url)]));
			loader.addEventListener("securityError", function(_) report(["load failed", Std.string(url)]));
			try {
				loader.load(new URLRequest(Std.string(url)));
			} catch (e:Dynamic) {
				report(["load failed", Std.string(url)]);
			}
		});
		ExternalInterface.addCallback("Report", function() {
			report(["report", Std.string(dragMoves), Std.string(leftPresses), Std.string(moves)]);
		});
		report(["ready"]);
	}

	function draw() {
		var width = Lib.current.stage.stageWidth;
		var height = Lib.current.stage.stageHeight;
		graphics.clear();
		graphics.beginFill(FILL);
		graphics.drawRect(0, 0, width, height);
		graphics.endFill();
		graphics.beginFill(0xffffff);
		graphics.drawCircle(width / 2, height / 2, Math.max(1, Math.min(width, height) / 4));
		graphics.endFill();
	}

	static function report(values:Array<Dynamic>) {
		callPage((["JsCallClient", "0"] : Array<Dynamic>).concat(values));
	}

	// ExternalInterface.call with the function name and the values as its arguments.
	static function callPage(nameAndValues:Array<Dynamic>):Dynamic {
		if (nameAndValues.length == 0)
			return null;
		try {
			var call:Dynamic = untyped ExternalInterface.call;
			return call.apply(null, nameAndValues);
		} catch (e:Dynamic) {
			return null;
		}
	}
}
