import flash.Lib;
import flash.display.GradientType;
import flash.display.Sprite;
import flash.display.StageAlign;
import flash.display.StageQuality;
import flash.display.StageScaleMode;
import flash.events.Event;
import flash.external.ExternalInterface;
import flash.geom.Matrix;
import flash.text.TextField;

/**
	The opening movie of the launcher's full-screen front end. White is transparent there, so the
	stage stays white around a rounded panel in the middle, and nothing on the panel is pure
	white. Its buttons call the front end: "Play" → end, "Website" → !1, "Minimise" → minimal,
	"Quit" → quit.

	The movie asks for low quality (no anti-aliasing where the renderer honours it): a blend of the
	panel with the white stage leaves a pale fringe around the panel on the desktop.
**/
class Opening extends Sprite {
	static inline var PANEL_WIDTH = 440;
	static inline var PANEL_HEIGHT = 300;

	static final PLAY_LOOK:Button.ButtonLook = {
		face: 0xd99a2b,
		hover: 0xf2b544,
		pressed: 0xb37a1c,
		border: 0xf6d58a,
		text: 0x1b1305,
	};
	static final LOOK:Button.ButtonLook = {
		face: 0x243b63,
		hover: 0x31558f,
		pressed: 0x1a2c4b,
		border: 0x5d84c2,
		text: 0xf0f4fa,
	};

	var panel = new Sprite();
	var title:TextField;
	var subtitle:TextField;
	var play:Button;
	var others:Array<Button>;

	static function main() {
		Lib.current.addChild(new Opening());
	}

	public function new() {
		super();
		var stage = Lib.current.stage;
		stage.scaleMode = StageScaleMode.NO_SCALE;
		stage.align = StageAlign.TOP_LEFT;
		stage.quality = StageQuality.LOW;

		addChild(panel);
		drawPanel();
		title = Ui.label("Demo Game", 34, 0xf2c14e, true);
		subtitle = Ui.label("Your adventure is up to date.", 14, 0xc9d6e8);
		panel.addChild(title);
		panel.addChild(subtitle);
		play = new Button("Play", PLAY_LOOK, 20, function() call("end"));
		others = [
			new Button("Website", LOOK, 14, function() call("!1")),
			new Button("Minimise", LOOK, 14, function() call("minimal")),
			new Button("Quit", LOOK, 14, function() call("quit")),
		];
		panel.addChild(play);
		for (button in others)
			panel.addChild(button);
		arrange();

		stage.addEventListener(Event.RESIZE, function(_) centre());
		centre();
	}

	function drawPanel() {
		var g = panel.graphics;
		g.clear();
		var shade = new Matrix();
		shade.createGradientBox(PANEL_WIDTH, PANEL_HEIGHT, Math.PI / 2);
		Ui.roundedBorder(g, 0, 0, PANEL_WIDTH, PANEL_HEIGHT, 18, 3, 0xf2c14e);
		var corner = Ui.insideRadius(18, 3);
		g.beginGradientFill(GradientType.LINEAR, [0x2a3f6b, 0x111a30], [1, 1], [0, 255], shade);
		g.drawRoundRect(3, 3, PANEL_WIDTH - 6, PANEL_HEIGHT - 6, corner, corner);
		g.endFill();
		g.beginFill(0xf2c14e);
		g.drawRect(PANEL_WIDTH / 2 - 40, 96, 80, 2);
		g.endFill();
	}

	function arrange() {
		title.x = Math.round((PANEL_WIDTH - title.width) / 2);
		title.y = 28;
		subtitle.x = Math.round((PANEL_WIDTH - subtitle.width) / 2);
		subtitle.y = 108;
		play.setSize(200, 48);
		play.x = (PANEL_WIDTH - 200) / 2;
		play.y = 148;
		var gap = 12;
		var width = (PANEL_WIDTH - 2 * 32 - 2 * gap) / 3;
		for (i in 0...others.length) {
			others[i].setSize(width, 34);
			others[i].x = Math.round(32 + i * (width + gap));
			others[i].y = PANEL_HEIGHT - 34 - 32;
		}
	}

	function centre() {
		var stage = Lib.current.stage;
		panel.x = Math.round(Math.max(0, (stage.stageWidth - PANEL_WIDTH) / 2));
		panel.y = Math.round(Math.max(0, (stage.stageHeight - PANEL_HEIGHT) / 2));
	}

	static function call(name:String) {
		if (!ExternalInterface.available)
			return;
		try {
			ExternalInterface.call(name);
		} catch (e:Dynamic) {}
	}
}
